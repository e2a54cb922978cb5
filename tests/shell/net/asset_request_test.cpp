/*
 * Checks resolve_asset_request, which maps a request URL to a stored asset key through a lookup
 * function, and asset_content_type, which picks a MIME type. The URL path is percent-decoded and
 * stripped of query, fragment, trailing and repeated slashes and dot segments. It is then tried as
 * is, with .html, as a directory index and finally as /index.html, with a debug record for each
 * fallback taken.
 */
#include "shell/net/asset_request.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "shell/net/content_type.hpp"

namespace kvshell {
namespace {

// Stands in for the embedded table: each file's bytes are its own key.
std::optional<std::vector<std::uint8_t>> stored(std::string_view key) {
    // Only these two keys exist, so any other path must fall back.
    if (key == "/index.html" || key == "/preload.js") {
        return std::vector<std::uint8_t>(key.begin(), key.end());
    }
    return std::nullopt;
}

// The three records logged, in order, when the plain path is not stored; the path appears without
// its leading slash.
std::vector<std::string> fallbacks(const std::string& path) {
    return {
        "Asset `" + path + "` not found; fallback to " + path + ".html",
        "Asset `" + path + "` not found; fallback to " + path + "/index.html",
        "Asset `" + path + "` not found; fallback to index.html",
    };
}

struct RequestCase {
    std::string url;
    std::string served_key;
    std::vector<std::string> records;
};

TEST(AssetRequest, ServesTheFirstCandidateThatIsStored) {
    // Root, empty and path-only URLs go straight to /index.html with no records. Invalid or
    // truncated UTF-8 escapes decode to U+FFFD, while a malformed escape such as %zz or a cut %4
    // stays as written.
    const std::vector<RequestCase> cases{
        {"kvshell://localhost/", "/index.html", {}},
        {"kvshell://localhost", "/index.html", {}},
        {"", "/index.html", {}},
        {"kvshell://localhost/index.html", "/index.html", {}},
        {"kvshell://localhost/preload.js", "/preload.js", {}},
        {"kvshell://localhost/preload.js/", "/preload.js", {}},
        {"kvshell://localhost/preload", "/index.html", fallbacks("preload")},
        {"kvshell://localhost/a/b/", "/index.html", fallbacks("a/b")},
        {"kvshell://localhost/%E6%BE%9C", "/index.html", fallbacks("澜")},
        {"kvshell://localhost/x?y#z", "/index.html", fallbacks("x")},
        {"kvshell://localhost/preload.js#top?x", "/preload.js", {}},
        {"kvshell://localhost/%70reload%2Ejs", "/preload.js", {}},
        {"kvshell://localhost/%zz", "/index.html", fallbacks("%zz")},
        {"kvshell://localhost/%E6%BE", "/index.html", fallbacks("\uFFFD")},
        {"kvshell://localhost/%FFa%4", "/index.html", fallbacks("\uFFFDa%4")},
        {"kvshell://localhost//preload.js", "/preload.js", {}},
        {"kvshell://localhost/./preload.js", "/preload.js", {}},
        {"/preload.js", "/preload.js", {}},
    };
    for (const auto& [url, served_key, records] : cases) {
        SCOPED_TRACE(url);
        const auto outcome = resolve_asset_request(url, stored);
        ASSERT_TRUE(outcome.served.has_value());
        EXPECT_EQ(outcome.served->key, served_key);
        EXPECT_EQ(std::string(outcome.served->bytes.begin(), outcome.served->bytes.end()), served_key);
        EXPECT_EQ(outcome.debug_records, records);
    }
}

TEST(AssetRequest, ReportsNothingServedWhenNotEvenTheIndexPageIsStored) {
    const auto outcome = resolve_asset_request("kvshell://localhost/index.html",
                                               [](std::string_view) { return std::nullopt; });
    EXPECT_FALSE(outcome.served.has_value());
    EXPECT_EQ(outcome.path, "index.html");
    EXPECT_EQ(outcome.debug_records, fallbacks("index.html"));
}

// For "/docs/" the trailing slash is dropped before the candidates are built, and the lookup is
// asked exactly four keys in order.
TEST(AssetRequest, AsksForEachCandidateKeyInOrder) {
    std::vector<std::string> asked;
    (void)resolve_asset_request("kvshell://localhost/docs/", [&asked](std::string_view key) {
        asked.emplace_back(key);
        return std::optional<std::vector<std::uint8_t>>{};
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"/docs", "/docs.html", "/docs/index.html", "/index.html"}));
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Known content signatures win over the extension, so the .dat file is typed by its bytes.
// Otherwise the extension of the last segment, matched without case, decides, and an unknown or
// missing one yields octet-stream. An empty .js file still goes by its extension.
TEST(AssetContentType, SniffsTheBytesAndElseGoesByTheExtension) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"/index.html", "<!DOCTYPE html>\n<html lang=\"zh-CN\">", "text/html"},
        {"/page", "\n  <html><body>", "text/html"},
        {"/preload.js", "(function () {\n", "text/javascript"},
        {"/style.CSS", "body { margin: 0 }", "text/css"},
        {"/logo.dat", "\x89PNG\r\n\x1a\n....", "image/png"},
        {"/notes.txt", "plain words", "text/plain"},
        {"/blob", "plain words", "application/octet-stream"},
        {"/dir.js/file", "x", "application/octet-stream"},
        {"/empty.js", "", "text/javascript"},
    };
    for (const auto& [key, content, type] : cases) {
        EXPECT_EQ(asset_content_type(key, bytes_of(content)), type) << key;
    }
}

}  // namespace
}  // namespace kvshell
