/*
 * Picks a proxy for a URL scheme from the environment and pairs it with the no_proxy list, which
 * is read only once some proxy variable has been found.
 */
#include "shell/net/http_proxy.hpp"
#include "support/ascii.hpp"

#include <optional>

namespace kvshell {
namespace {

// An empty value counts as unset, so that `FOO= program` switches a proxy off.
std::optional<std::string> read_either_case(std::string_view name, const EnvironmentLookup& environment) {
    // When both spellings are set and non-empty, the upper-case one wins; an empty upper-case
    // value falls through to the lower-case one.
    for (const auto& spelling : {korvessa::ascii_upper(name), korvessa::ascii_lower(name)}) {
        if (auto value = environment(spelling); value && !value->empty()) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> scheme_proxy(std::string_view scheme, const EnvironmentLookup& environment) {
    if (scheme == "https") {
        return read_either_case("https_proxy", environment);
    }
    if (scheme == "http" && !environment("REQUEST_METHOD")) {
        return read_either_case("http_proxy", environment);
    }
    // Any scheme but http and https has no variable of its own and falls back to all_proxy.
    return std::nullopt;
}

}  // namespace

ProxyChoice choose_proxy(std::string_view scheme, const EnvironmentLookup& environment) {
    // Lowered so that "HTTPS" and "https" read the same variables.
    const auto lowered = korvessa::ascii_lower(scheme);
    auto proxy = scheme_proxy(lowered, environment);
    if (!proxy) {
        proxy = read_either_case("all_proxy", environment);
    }
    if (!proxy) {
        return {};
    }
    return {*proxy, read_either_case("no_proxy", environment).value_or("")};
}

}  // namespace kvshell
