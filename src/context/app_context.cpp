/*
 * Assembles the AppContext from compiled-in parts: the configuration, the package record with its
 * parsed version, the default window icon, the asset table moved into a shared heap block, and the
 * access state with its permission manifests. The steps run in a fixed order. The first failure,
 * from the main window's URL or the version text, is returned as its message and no context is
 * built.
 */
#include "context/app_context.hpp"

#include <memory>
#include <utility>

#include "context/build_settings.hpp"
#include "context/compiled_config.hpp"
#include "context/default_window_icon.hpp"
#include "context/product.hpp"
#include "context/site_capability.hpp"

namespace korvessa {
namespace {

std::expected<PackageInfo, std::string> package_info() {
    // A version text that SemVer rejects stops the whole context build, and the parser's message
    // is passed up as the error.
    auto version = SemVer::parse(product::version);
    if (!version) {
        return std::unexpected(version.error());
    }
    return PackageInfo{
        .name = std::string(product::name),
        .version = std::move(*version),
        .authors = std::string(build_settings().authors),
        .description = std::string(product::description),
        .crate_name = std::string(product::package_name),
    };
}

// No capability is configured, so nothing is granted or refused beyond the shell's
// own rule; a build with site commands grants the site the program's commands.
AccessState access_state() {
    auto access = AccessState{
        .manifests = build_manifest_registry(),
        .granted_commands = {},
        .denied_commands = {},
        .command_scopes = {},
        .has_app_manifest = false,
    };
    // The build's site origin is passed as it stands. The grant is skipped entirely when the build
    // setting is off.
    if (build_settings().site_commands) {
        grant_site_commands(access, build_settings().site_origin);
    }
    return access;
}

}  // namespace

std::expected<AppContext, std::string> build_app_context(AssetTable assets) {
    auto config = compiled_config();
    if (!config) {
        return std::unexpected(config.error());
    }
    auto stored_assets = std::make_shared<const AssetTable>(std::move(assets));
    auto package = package_info();
    if (!package) {
        return std::unexpected(package.error());
    }
    AccessState access = access_state();
    return AppContext{
        .config = std::move(*config),
        .package = std::move(*package),
        .default_window_icon = default_window_icon(),
        .assets = std::move(stored_assets),
        .access = std::move(access),
    };
}

}  // namespace korvessa
