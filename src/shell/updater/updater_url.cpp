/*
 * Builds the updater's request URL from an endpoint template and the manifest keys for the running
 * platform. parse_url normalises the template first, then the placeholders are substituted as
 * plain text, and a second parse_url both validates and normalises the result. platform_candidates
 * and describe_candidates supply the keys to look up and the way a fallback message quotes them.
 */
#include "shell/updater/updater_url.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "shell/net/percent_decoding.hpp"
#include "shell/net/url_parser.hpp"

namespace kvshell {
namespace {

void replace_all(std::string& text, std::string_view pattern, std::string_view value) {
    // Each search resumes after the inserted value, so a value that contains the pattern is not
    // expanded again.
    for (auto at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + value.size())) {
        text.replace(at, pattern.size(), value);
    }
}

}  // namespace

// Example: "1.0.0+build" has its "+" percent-encoded, so a query reader does not take the "+" for
// a space. All other bytes pass through unchanged.
std::string encode_version_for_url(std::string_view version) {
    return percent_encode(version,
                          [](unsigned char byte) { return byte < 0x20 || byte == 0x7F || byte == '+'; });
}

Result<std::string> updater_request_url(std::string_view endpoint, const EndpointValues& values) {
    const auto normalised = parse_url(endpoint);
    if (!normalised) {
        return std::unexpected(normalised.error());
    }
    // Only the version is encoded; target, arch and bundle_type go in unchanged, and the second
    // parse decides whether the result is still a URL.
    const auto version = encode_version_for_url(values.version);
    // The parser escapes braces in the path but leaves them in the query, so both forms are replaced.
    const std::array<std::pair<std::string_view, std::string_view>, 8> patterns{{
        {"%7B%7Bcurrent_version%7D%7D", version},
        {"%7B%7Btarget%7D%7D", values.target},
        {"%7B%7Barch%7D%7D", values.arch},
        {"%7B%7Bbundle_type%7D%7D", values.bundle_type},
        {"{{current_version}}", version},
        {"{{target}}", values.target},
        {"{{arch}}", values.arch},
        {"{{bundle_type}}", values.bundle_type},
    }};
    auto text = normalised->text;
    for (const auto& [pattern, value] : patterns) {
        replace_all(text, pattern, value);
    }
    // The substituted values can make the text invalid, and this parse reports that with the
    // parser's message.
    auto parsed = parse_url(text);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    return std::move(parsed->text);
}

// Example: ("windows", "x86_64", "nsis") gives ["windows-x86_64-nsis", "windows-x86_64"]; with no
// installer kind, only "windows-x86_64".
std::vector<std::string> platform_candidates(std::string_view target, std::string_view arch,
                                             const std::optional<std::string>& installer_kind) {
    std::vector<std::string> candidates;
    if (installer_kind) {
        candidates.push_back(fmt::format("{}-{}-{}", target, arch, *installer_kind));
    }
    candidates.push_back(fmt::format("{}-{}", target, arch));
    return candidates;
}

// Example: {"a", "b"} gives ["a", "b"], and an empty list gives [].
std::string describe_candidates(const std::vector<std::string>& candidates) {
    std::vector<std::string> quoted;
    quoted.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        quoted.push_back(fmt::format("\"{}\"", candidate));
    }
    return fmt::format("[{}]", fmt::join(quoted, ", "));
}

}  // namespace kvshell
