#include "context/asset_table.hpp"

namespace korvessa {

AssetTable build_asset_table() {
    // The embedded frontend files join the table with their own work.
    return AssetTable{};
}

}  // namespace korvessa
