#include "shell/ipc/call_origin.hpp"

#include <algorithm>
#include <array>

#include "shell/net/asset_request.hpp"
#include "shell/net/url_parser.hpp"

namespace kvshell {
namespace {

constexpr std::array<std::string_view, 2> local_scheme_origins = {local_asset_origin, "ipc://localhost"};
constexpr std::array<std::string_view, 2> local_hosts = {"kvshell.localhost", "ipc.localhost"};

bool is_local(const ParsedUrl& url) {
    if (std::ranges::find(local_scheme_origins, url.origin) != local_scheme_origins.end()) {
        return true;
    }
    return (url.scheme == "http" || url.scheme == "https") &&
           std::ranges::find(local_hosts, url.host) != local_hosts.end();
}

}  // namespace

Result<CallOrigin> classify_origin(std::string_view url) {
    auto parsed = parse_url(url);
    if (!parsed || parsed->host.empty()) {
        return fail("invalid IPC request URL");
    }
    return CallOrigin{is_local(*parsed) ? OriginKind::local : OriginKind::remote, std::move(parsed->origin)};
}

}  // namespace kvshell
