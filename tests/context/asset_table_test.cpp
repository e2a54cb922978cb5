/*
 * Checks the compiled-in asset table. Each frontend file must be stored compressed under its path
 * and decode back to the source file with its placeholders filled in; lookups must match keys
 * exactly; page script hashes must be built in order; and brotli_decode must refuse truncated,
 * padded or junk input. The expected contents are rebuilt here from the source tree, giving an
 * independent copy to compare against.
 */
#include "context/asset_table.hpp"

#include <sodium.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace korvessa {
namespace {

// A file of frontend/ as the build writes it in: the site's origin and host put in.
std::string frontend_file(const std::string& name) {
    // A file that cannot be opened gives an empty text.
    std::ifstream in(std::filesystem::path(KORVESSA_SOURCE_DIR) / "frontend" / name, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    std::string text = std::move(read).str();
    const std::array<std::pair<std::string, std::string>, 2> values{{
        {"@KORVESSA_SITE_ORIGIN@", KORVESSA_TEST_ORIGIN},
        {"@KORVESSA_SITE_HOST@", KORVESSA_TEST_HOST},
    }};
    // Replaces every occurrence of each placeholder, the origin first and then the host.
    for (const auto& [placeholder, value] : values) {
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
            text.replace(at, placeholder.size(), value);
        }
    }
    return text;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(AssetTable, HoldsEachFrontendFileCompressedUnderItsPath) {
    const AssetTable table = build_asset_table();
    const auto entries = table.list();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "/index.html");
    EXPECT_EQ(entries[1].key, "/preload.js");
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.key);
        // Dropping the leading slash turns the key into the file name: "/index.html" becomes
        // "index.html".
        const auto plain = frontend_file(std::string(entry.key.substr(1)));
        EXPECT_EQ(plain.find("@KORVESSA_"), std::string::npos);
        const auto decoded = table.get(entry.key);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(as_text(*decoded), plain);
        // The stored bytes must be under a third of the plain size: a 3000-byte file must compress
        // below 1000 bytes.
        EXPECT_LT(entry.compressed.size() * 3, plain.size());
    }
}

TEST(AssetTable, FindsExactKeysOnly) {
    const AssetTable table = build_asset_table();
    for (const char* key :
         {"/INDEX.html", "/index.html/", "index.html", "/preload.js ", "/preload", "/", ""}) {
        EXPECT_FALSE(table.get(key).has_value()) << key;
    }
}

TEST(AssetTable, GivesEveryPageTheOneHashOfThePlainScript) {
    const AssetTable table = build_asset_table();
    // Builds the expected hash: SHA-256 of the filled-in preload.js, base64 in the standard
    // alphabet, wrapped as 'sha256-…'.
    ASSERT_GE(sodium_init(), 0);
    const auto script = frontend_file("preload.js");
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(script.data()), script.size());
    std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)>
        base64{};
    sodium_bin2base64(base64.data(), base64.size(), digest.data(), digest.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    const std::string expected = "'sha256-" + std::string(base64.data()) + "'";
    // 32 bytes encode to 44 base64 characters; with the 8-character prefix and the closing quote
    // that makes 53.
    ASSERT_EQ(expected.size(), 53u);
    // Each page gets this one hash, even pages not in the table and the empty name.
    for (const char* page : {"/index.html", "/preload.js", "/elsewhere.html", ""}) {
        EXPECT_EQ(table.script_hashes_for_page(page), std::vector<std::string_view>{expected}) << page;
    }
}

TEST(AssetTable, AddsAPagesOwnHashesAfterTheGlobalOnes) {
    static constexpr std::array<std::string_view, 1> global{"'sha256-global'"};
    static constexpr std::array<std::string_view, 2> own{"'sha256-a'", "'sha256-b'"};
    static constexpr std::array<PageScriptHashes, 1> pages{{{"/page.html", own}}};
    // A table with no entries, one global hash and one page that has two hashes of its own.
    const AssetTable table({}, global, pages);
    EXPECT_EQ(table.script_hashes_for_page("/page.html"),
              (std::vector<std::string_view>{"'sha256-global'", "'sha256-a'", "'sha256-b'"}));
    EXPECT_EQ(table.script_hashes_for_page("/other.html"), std::vector<std::string_view>{"'sha256-global'"});
}

TEST(AssetTable, ReportsNothingForBytesThatAreNoCompleteBrotliStream) {
    const AssetTable table = build_asset_table();
    // Entry 1 is /preload.js, as the first test shows.
    const auto stored = table.list()[1].compressed;
    EXPECT_FALSE(brotli_decode(stored.first(stored.size() / 2)).has_value());
    std::vector<std::uint8_t> trailing(stored.begin(), stored.end());
    // One extra zero byte after a complete stream must also be refused.
    trailing.push_back(0);
    EXPECT_FALSE(brotli_decode(trailing).has_value());
    EXPECT_FALSE(brotli_decode(std::array<std::uint8_t, 4>{0xff, 0xff, 0xff, 0xff}).has_value());
}

}  // namespace
}  // namespace korvessa
