// The embedded frontend files: path -> Brotli-compressed bytes, with the script
// hashes a content-security policy would need. A constant value: read-only, so
// any thread may use it at once without a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace korvessa {

struct AssetEntry {
    std::string_view key;                      // "/index.html"
    std::span<const std::uint8_t> compressed;  // Brotli
};

struct PageScriptHashes {
    std::string_view page;                     // a key of the asset map
    std::span<const std::string_view> hashes;  // "'sha256-…'"
};

class AssetTable {
public:
    AssetTable() = default;
    // Both spans are in key order (byte-wise), without repeated keys; the table
    // refers to the bytes in place, which live as long as the program.
    AssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> global_script_hashes,
               std::span<const PageScriptHashes> page_script_hashes = {})
        : entries_(entries),
          global_script_hashes_(global_script_hashes),
          page_script_hashes_(page_script_hashes) {}

    // The plain bytes stored under exactly `key`, decoded anew into a buffer of
    // their own at every call; nothing when no entry has that key.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    // Every key with its stored (compressed) bytes, in entry order.
    std::span<const AssetEntry> list() const { return entries_; }

    // The global hashes followed by the page's own.
    std::vector<std::string_view> script_hashes_for_page(std::string_view page) const;

private:
    std::span<const AssetEntry> entries_;
    std::span<const std::string_view> global_script_hashes_;
    std::span<const PageScriptHashes> page_script_hashes_;
};

// The program's own table, generated from frontend/ when the program is built.
AssetTable build_asset_table();

// Brotli-decodes `compressed`; nothing when it is not a complete Brotli stream.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed);

}  // namespace korvessa
