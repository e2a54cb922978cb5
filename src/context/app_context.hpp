// The application context: built once at start-up, then handed whole to the shell.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "context/asset_table.hpp"
#include "context/embedded_config.hpp"
#include "context/image.hpp"
#include "context/permission_registry.hpp"
#include "support/semver.hpp"

namespace korvessa {

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string crate_name;  // the build's package name
};

struct AppContext {
    EmbeddedConfig config;
    PackageInfo package;
    std::optional<ImageView> default_window_icon;
    std::shared_ptr<const AssetTable> assets;  // a heap block of its own, shared with the requests it serves
    AccessState access;
};

// Assembles the record from the compiled-in constants, in a fixed order.
std::expected<AppContext, std::string> build_app_context(AssetTable assets);

}  // namespace korvessa
