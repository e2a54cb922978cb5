/*
 * Picks a proxy URL and its bypass list for a URL scheme from an injected environment lookup. The
 * variable for the scheme is tried first, then all_proxy. no_proxy is read only once a proxy has
 * been found, so a bare NO_PROXY yields the empty, direct choice.
 */
#include "shell/http_proxy.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace kvshell {
namespace {

std::string lower_case(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

std::string upper_case(std::string_view text) {
    std::string upper(text);
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper;
}

// An empty value counts as unset, so that `FOO= program` switches a proxy off.
std::optional<std::string> read_either_case(std::string_view name, const EnvironmentLookup& environment) {
    for (const auto& spelling : {upper_case(name), lower_case(name)}) {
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
    // Only the presence of REQUEST_METHOD is tested, so even an empty value disables http_proxy
    // here.
    if (scheme == "http" && !environment("REQUEST_METHOD")) {
        return read_either_case("http_proxy", environment);
    }
    return std::nullopt;
}

}  // namespace

ProxyChoice choose_proxy(std::string_view scheme, const EnvironmentLookup& environment) {
    // Lowering lets "HTTPS" or "Http" match; any other scheme, such as ftp, can only get
    // all_proxy.
    const auto lowered = lower_case(scheme);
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
