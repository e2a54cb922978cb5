/*
 * Picks a content type for a stored file: byte signatures first, then an HTML opening in the first
 * bytes after leading white space, and only when sniffing finds nothing, the key's extension from
 * a fixed table. Sniffing wins, so a .js file starting with <html is served as text/html.
 */
#include "shell/net/content_type.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "support/ascii.hpp"

namespace kvshell {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Leading bytes of the binary formats a page may load.
constexpr std::array<Pair, 6> signatures{{
    {"\x89PNG\r\n\x1a\n", "image/png"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {"\xFF\xD8\xFF", "image/jpeg"},
    {std::string_view("\0asm", 4), "application/wasm"},
    {"%PDF-", "application/pdf"},
}};

// Markup that opens an HTML document, after any leading white space.
constexpr std::array<std::string_view, 4> html_openings{"<!doctype html", "<html", "<head", "<body"};

// Keys are lowercase and the extension is lowercased before lookup, so app.JS matches js.
constexpr std::array<Pair, 11> extensions{{
    {"css", "text/css"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"mjs", "text/javascript"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
}};

std::string_view sniffed(std::string_view text) {
    for (const auto& [signature, type] : signatures) {
        if (text.starts_with(signature)) {
            return type;
        }
    }
    // Only 16 bytes after the white space are lowercased and compared, enough for the longest
    // opening, <!doctype html; text that is all white space leaves an empty head.
    const auto start = text.find_first_not_of(" \t\n\r\f");
    const std::string head =
        korvessa::ascii_lower(text.substr(start == std::string_view::npos ? text.size() : start, 16));
    const bool html = std::ranges::any_of(html_openings, [&head](std::string_view opening) {
        return std::string_view(head).starts_with(opening);
    });
    return html ? "text/html" : std::string_view{};
}

std::string_view by_extension(std::string_view key) {
    const auto dot = key.rfind('.');
    // A dot followed by a "/" belongs to a directory, as in /a.b/file, and a key with no dot has
    // no extension either; both get application/octet-stream.
    if (dot == std::string_view::npos || key.find('/', dot) != std::string_view::npos) {
        return "application/octet-stream";
    }
    const std::string extension = korvessa::ascii_lower(key.substr(dot + 1));
    const auto found = std::ranges::find(extensions, std::string_view(extension), &Pair::first);
    return found != extensions.end() ? found->second : "application/octet-stream";
}

}  // namespace

std::string_view asset_content_type(std::string_view key, std::span<const std::uint8_t> bytes) {
    // The bytes are viewed as chars so the signatures compare as string_view prefixes.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const auto type = sniffed(text); !type.empty()) {
        return type;
    }
    return by_extension(key);
}

}  // namespace kvshell
