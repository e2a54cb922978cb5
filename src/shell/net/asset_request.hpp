// The local asset origin's reading of a request: which stored file answers it.
// Pure, apart from the lookups it asks of `get`, and free of any web engine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvshell {

// Pages address the embedded files as kvshell://localhost/<path>.
inline constexpr std::string_view local_asset_scheme = "kvshell";
inline constexpr std::string_view local_asset_origin = "kvshell://localhost";

// The plain bytes stored under an exact key ("/index.html"), or nothing.
using AssetGetter = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view key)>;

struct ServedAsset {
    std::string key;
    std::vector<std::uint8_t> bytes;
};

struct AssetRequestOutcome {
    std::string path;                        // the request's path as read: decoded, without the outer "/"
    std::optional<ServedAsset> served;       // nothing: not even "index.html" is stored
    std::vector<std::string> debug_records;  // one before each fallback, in order
};

// Cuts the URL at its first "?" or "#", reads its path (one trailing "/" off,
// percent-escapes decoded, ill-formed UTF-8 replaced, one leading "/" off;
// empty -> "index.html") and tries the path, the path + ".html", the path +
// "/index.html", then "index.html".
AssetRequestOutcome resolve_asset_request(std::string_view request_url, const AssetGetter& get);

}  // namespace kvshell
