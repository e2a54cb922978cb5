/*
 * Turns a request URL into a decoded relative path, then asks the getter for up to four keys built
 * from it and stops at the first one stored. Each key is normalised by key_for, and a debug line
 * is recorded before every fallback try, so the records show how far the search went.
 */
#include "shell/net/asset_request.hpp"

#include <array>

#include <fmt/format.h>

#include "shell/net/percent_decoding.hpp"
#include "support/url.hpp"
#include "support/utf8.hpp"

namespace kvshell {
namespace {

// The path of an absolute URL as written (dot segments kept: the key drops "."
// ones itself); a text that is no absolute URL is a path already, up to its
// first "?" or "#".
std::string url_path(std::string_view url) {
    // The flags let the kvshell scheme parse, keep dot segments as written and accept spaces; a
    // parse failure or an empty path falls back to cutting the text itself.
    if (auto parsed = korvessa::Url::make();
        parsed && parsed->set(url, CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE)) {
        if (auto path = parsed->part(CURLUPART_PATH); path && *path) {
            return std::move(path->value());
        }
    }
    return std::string(url.substr(0, url.find_first_of("?#")));
}

std::string request_path(std::string_view url) {
    std::string path = url_path(url);
    if (path.ends_with('/')) {
        path.pop_back();
    }
    std::string decoded = korvessa::replace_invalid_utf8(percent_decode(path));
    if (decoded.starts_with('/')) {
        decoded.erase(0, 1);
    }
    return decoded.empty() ? std::string("index.html") : decoded;
}

// A leading "/" and the path's components joined by "/" (empty and "." ones dropped).
std::string key_for(std::string_view path) {
    // For docs/./a//b the loop yields /docs/a/b; ".." components are kept, and a path of only
    // slashes gives "/".
    std::string key;
    while (!path.empty()) {
        const auto end = path.find('/');
        const auto component = path.substr(0, end);
        if (!component.empty() && component != ".") {
            key += '/';
            key += component;
        }
        path = end == std::string_view::npos ? std::string_view{} : path.substr(end + 1);
    }
    return key.empty() ? std::string("/") : key;
}

}  // namespace

AssetRequestOutcome resolve_asset_request(std::string_view request_url, const AssetGetter& get) {
    AssetRequestOutcome outcome{
        .path = request_path(request_url), .served = std::nullopt, .debug_records = {}};
    const auto& path = outcome.path;
    const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", "index.html"};
    const std::array<std::string, 3> fallbacks{
        fmt::format("Asset `{}` not found; fallback to {}.html", path, path),
        fmt::format("Asset `{}` not found; fallback to {}/index.html", path, path),
        fmt::format("Asset `{}` not found; fallback to index.html", path),
    };
    // A request for docs served by its third candidate, /docs/index.html, carries two debug
    // records.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) {
            outcome.debug_records.push_back(fallbacks[i - 1]);
        }
        auto key = key_for(candidates[i]);
        if (auto bytes = get(key)) {
            outcome.served = ServedAsset{.key = std::move(key), .bytes = std::move(*bytes)};
            break;
        }
    }
    return outcome;
}

}  // namespace kvshell
