// Which proxy a request goes through, decided from the process environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kvshell {

// Reads one environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The real process environment.
std::optional<std::string> process_environment(std::string_view name);

struct ProxyChoice {
    std::string proxy;     // proxy URL, empty for a direct connection
    std::string no_proxy;  // hosts that bypass the proxy, as NO_PROXY lists them
    friend bool operator==(const ProxyChoice&, const ProxyChoice&) = default;
};

// ALL_PROXY serves every scheme; HTTPS_PROXY (for https) and HTTP_PROXY (for
// http) take precedence over it. HTTP_PROXY is ignored when REQUEST_METHOD is
// set, because under CGI a client can inject it through a "Proxy:" header.
// Each variable is read in upper case first, then in lower case.
ProxyChoice choose_proxy(std::string_view scheme, const EnvironmentLookup& environment);

}  // namespace kvshell
