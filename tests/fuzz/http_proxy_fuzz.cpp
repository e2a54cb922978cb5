// The HTTP client's proxy variables: a URL scheme (first line), then the
// environment as NAME=value lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "shell/net/http_proxy.hpp"
#include "support/ascii.hpp"

namespace {

using korvessa::fuzz::require;
using Environment = std::map<std::string, std::string, std::less<>>;

// The lookup below aborts the run if the code under test asks for any name outside these nine.
constexpr std::string_view known_names[] = {"ALL_PROXY",  "all_proxy",   "HTTP_PROXY",
                                            "http_proxy", "HTTPS_PROXY", "https_proxy",
                                            "NO_PROXY",   "no_proxy",    "REQUEST_METHOD"};

// Each line is split at its first '=', so "A=b=c" sets A to "b=c"; lines without '=' are dropped,
// and a later line for the same name replaces an earlier one.
Environment read_environment(std::string_view lines) {
    Environment environment;
    while (!lines.empty()) {
        // The last line may lack a '\n'; npos is clamped to the text's size so the loop still
        // consumes it and ends.
        const auto end = std::min(lines.find('\n'), lines.size());
        const auto line = lines.substr(0, end);
        lines.remove_prefix(std::min(end + 1, lines.size()));
        if (const auto equals = line.find('='); equals != std::string_view::npos) {
            environment.insert_or_assign(std::string(line.substr(0, equals)),
                                         std::string(line.substr(equals + 1)));
        }
    }
    return environment;
}

// The first of the two spellings that is set and not empty.
std::optional<std::string> first_set(const Environment& environment, std::string_view upper,
                                     std::string_view lower) {
    // Upper case is tried first, and a set but empty value falls through: HTTPS_PROXY empty and
    // https_proxy "p" gives "p".
    for (const auto name : {upper, lower}) {
        if (const auto found = environment.find(name); found != environment.end() && !found->second.empty()) {
            return found->second;
        }
    }
    return std::nullopt;
}

// The choice as the rules state it: the scheme's own variable (HTTP_PROXY not
// under CGI), else ALL_PROXY; NO_PROXY only beside a proxy.
kvshell::ProxyChoice expected_choice(std::string_view scheme, const Environment& environment) {
    // The scheme is compared without regard to ASCII case, so "HTTPS" takes the https branch.
    const auto lowered = korvessa::ascii_lower(scheme);
    std::optional<std::string> proxy;
    if (lowered == "https") {
        proxy = first_set(environment, "HTTPS_PROXY", "https_proxy");
    } else if (lowered == "http" && !environment.contains("REQUEST_METHOD")) {
        proxy = first_set(environment, "HTTP_PROXY", "http_proxy");
    }
    if (!proxy) {
        proxy = first_set(environment, "ALL_PROXY", "all_proxy");
    }
    if (!proxy) {
        // Without any proxy the default choice is expected, and NO_PROXY is not consulted at all.
        return {};
    }
    // An unset or empty NO_PROXY becomes an empty string beside the proxy.
    return {*proxy, first_set(environment, "NO_PROXY", "no_proxy").value_or("")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first line is the scheme and the rest is the environment; input with no '\n' gives a
    // scheme only and an empty environment.
    const auto fields = korvessa::fuzz::split_fields(korvessa::fuzz::as_text(data, size), 2);
    const auto scheme = fields.front();
    const auto environment = read_environment(fields.size() == 2 ? fields[1] : std::string_view{});
    const korvessa::EnvironmentLookup lookup =
        [&environment](std::string_view name) -> std::optional<std::string> {
        require(std::ranges::find(known_names, name) != std::end(known_names),
                "only proxy variables are read");
        const auto found = environment.find(name);
        return found == environment.end() ? std::nullopt : std::optional(found->second);
    };
    require(kvshell::choose_proxy(scheme, lookup) == expected_choice(scheme, environment),
            "the scheme's variable, else ALL_PROXY, upper case before lower case, no HTTP_PROXY under CGI");
    return 0;
}
