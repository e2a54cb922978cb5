/*
 * Builds the program's EmbeddedConfig from product constants and build settings. It holds one main
 * window whose URL is the site origin plus /index.html, the bundle icon paths, and an updater
 * plug-in entry that points at the site's update manifest and carries the build's public key. Only
 * the URL parse can fail, and its message is passed up unchanged.
 */
#include "context/compiled_config.hpp"

#include <string_view>
#include <utility>

#include "context/build_settings.hpp"
#include "context/product.hpp"
#include "context/url_text.hpp"

namespace korvessa {
namespace {

constexpr std::string_view main_page_path = "/index.html";
constexpr std::string_view update_manifest_path = "/desktop/updates/latest.json";

// Only what differs from the shell's window defaults is set here.
std::expected<WindowConfig, std::string> main_window() {
    WindowConfig window;
    window.label = product::main_window_label;
    auto url = parse_url_text(std::string(build_settings().site_origin) + std::string(main_page_path));
    if (!url) {
        return std::unexpected(url.error());
    }
    window.url = std::move(*url);
    window.title = product::title;
    window.width = 1280;
    window.height = 800;
    window.min_width = 1000;
    window.min_height = 600;
    window.center = true;
    return window;
}

std::vector<std::filesystem::path> bundle_icons() {
    return {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
            "icons/icon.ico"};
}

// No switch that relaxes transport or certificate checks, no installer arguments.
nlohmann::json updater_settings() {
    nlohmann::json updater = nlohmann::json::object();
    // This is a single endpoint built from the same origin as the window URL, so both follow the
    // build's site_origin.
    updater["endpoints"] = nlohmann::json::array(
        {std::string(build_settings().site_origin) + std::string(update_manifest_path)});
    updater["pubkey"] = std::string(build_settings().updater_pubkey);
    nlohmann::json windows = nlohmann::json::object();
    windows["installMode"] = "passive";
    updater["windows"] = std::move(windows);
    return updater;
}

}  // namespace

std::expected<EmbeddedConfig, std::string> compiled_config() {
    EmbeddedConfig config;
    config.product_name = product::name;
    config.version = product::version;
    config.identifier = product::identifier;
    auto window = main_window();
    if (!window) {
        return std::unexpected(window.error());
    }
    config.windows.push_back(std::move(*window));
    config.frontend_dist = "../src";
    config.bundle_icons = bundle_icons();
    // emplace does not overwrite an existing entry, which is harmless here because the fresh
    // config's plug-in map starts empty.
    config.plugins.emplace("updater", updater_settings());
    return config;
}

}  // namespace korvessa
