#include "shell/ipc/call_origin.hpp"

#include <algorithm>
#include <array>

#include "shell/net/asset_request.hpp"
#include "shell/net/url_parser.hpp"

namespace kvshell {
namespace {

// Only the schemes the shell answers itself. The web engine resolves every
// *.localhost name to the loopback address, so http(s) on such a host reaches
// whatever local process listens there: that is a remote origin like any other.
constexpr std::array<std::string_view, 2> local_origins = {local_asset_origin, "ipc://localhost"};

bool is_local(const ParsedUrl& url) {
    return std::ranges::find(local_origins, url.origin) != local_origins.end();
}

}  // namespace

Result<CallOrigin> classify_origin(std::string_view url) {
    auto parsed = parse_url(url);
    if (!parsed) {
        return fail("invalid IPC request URL");
    }
    return CallOrigin{is_local(*parsed) ? OriginKind::local : OriginKind::remote, std::move(parsed->origin)};
}

}  // namespace kvshell
