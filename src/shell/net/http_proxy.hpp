// Which proxy a request goes through, decided from the process environment.
#pragma once

#include <string>
#include <string_view>

#include "shell/environment.hpp"

namespace kvshell {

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
