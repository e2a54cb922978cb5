// The updater's request URL: a running version (first line) and an endpoint
// template (the rest).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "shell/net/url_parser.hpp"
#include "shell/updater/updater_url.hpp"
#include "support/semver.hpp"

namespace {

using korvessa::fuzz::require;

constexpr std::array<std::string_view, 8> patterns{
    "%7B%7Bcurrent_version%7D%7D", "%7B%7Btarget%7D%7D", "%7B%7Barch%7D%7D", "%7B%7Bbundle_type%7D%7D",
    "{{current_version}}",         "{{target}}",         "{{arch}}",         "{{bundle_type}}"};

bool holds_a_pattern(std::string_view text) {
    for (const auto pattern : patterns) {
        if (text.find(pattern) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The parser decodes escapes in a host ("%30" is "0"), and a decoded host may
// read differently once written back ("0" is "0.0.0.0"); no endpoint has such
// a host, so the properties below are asked of endpoints whose host stays put.
bool host_reads_back(const kvshell::ParsedUrl& url) {
    const auto again = kvshell::parse_url(url.text);
    return again && again->host == url.host;
}

void check_encoded_version(std::string_view version) {
    const auto encoded = kvshell::encode_version_for_url(version);
    for (const char c : encoded) {
        const auto byte = static_cast<unsigned char>(c);
        require(byte >= 0x20 && byte != 0x7F && c != '+', "no control byte and no + stays unescaped");
    }
    std::size_t escaped = 0;
    for (const char c : version) {
        const auto byte = static_cast<unsigned char>(c);
        escaped += byte < 0x20 || byte == 0x7F || c == '+' ? 1 : 0;
    }
    require(encoded.size() == version.size() + 2 * escaped, "each escaped byte becomes three characters");
}

void check_request_url(std::string_view endpoint, std::string_view version) {
    const kvshell::EndpointValues values{std::string(version), "windows", "x86_64", "nsis"};
    const auto url = kvshell::updater_request_url(endpoint, values);
    const auto endpoint_parsed = kvshell::parse_url(endpoint);
    if (!url) {
        require(!url.error().empty(), "a failure gives the parser's message");
        if (!endpoint_parsed) {
            require(url.error() == endpoint_parsed.error(), "an endpoint that does not parse fails as it");
        }
        return;
    }
    require(endpoint_parsed.has_value(), "only an endpoint that parses gives a request URL");
    if (!host_reads_back(*endpoint_parsed)) {
        return;
    }
    if (!holds_a_pattern(endpoint_parsed->text)) {
        require(*url == endpoint_parsed->text, "an endpoint without patterns is requested as it is");
    }
    // The running version is written by the version parser: it starts with a
    // digit and holds no "/", "@", "{" or "%", so it changes no part of the URL
    // but the one it fills in, and cannot make a new pattern.
    if (korvessa::SemVer::parse(version)) {
        const auto reparsed = kvshell::parse_url(*url);
        require(reparsed && reparsed->text == *url, "the request URL is in normal form");
        require(!holds_a_pattern(*url), "every pattern is filled in");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fields = korvessa::fuzz::split_fields(korvessa::fuzz::as_text(data, size), 2);
    const auto version = fields.size() == 2 ? fields[0] : std::string_view{};
    const auto endpoint = fields.back();
    check_encoded_version(version);
    check_request_url(endpoint, version);
    return 0;
}
