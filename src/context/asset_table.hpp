// The embedded frontend files: path -> Brotli-compressed bytes, with script hashes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvessa {

struct AssetEntry {
    std::string_view key;                      // "/index.html"
    std::span<const std::uint8_t> compressed;  // Brotli
};

struct AssetTable;
AssetTable build_asset_table();

struct AssetTable {
    std::vector<AssetEntry> entries;
    std::vector<std::string> global_script_hashes;  // "'sha256-…'"
};

}  // namespace korvessa
