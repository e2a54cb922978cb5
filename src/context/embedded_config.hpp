// The compiled-in configuration record: every setting of the program is a constant.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvessa {

// These enumerations store the style as a fixed choice, so only these styles can be held.
enum class TitleBarStyle { visible, transparent, overlay };
enum class ScrollBarStyle { standard, fluent_overlay };

// The shell's window configuration: all of its 61 keys. Unset keys are empty optionals.
struct WindowConfig {
    // The defaults below are the shell's own. main_window in compiled_config replaces label, url,
    // title, width, height, minimum size and center, and leaves every other key as it is.
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";  // the shell's default: the local page among the embedded assets
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    // An optional key can be told apart from a chosen value of the same type, which a plain
    // default such as width 800 cannot.
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<bool> prevent_overflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = "kvshell app";
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<std::string> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    std::optional<std::pair<double, double>> traffic_light_position;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    std::optional<nlohmann::json> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<std::string> background_color;
    std::optional<std::string> background_throttling;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;
    std::optional<std::filesystem::path> data_directory;
    std::optional<std::string> data_store_identifier;
    std::optional<std::string> activity_name;
    std::optional<std::string> created_by_activity_name;
    std::optional<std::string> requested_by_scene_identifier;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;
    bool general_autofill_enabled = true;
};

// Equals the number of WindowConfig members, from label through general_autofill_enabled. Adding
// or removing a key there leaves this constant wrong unless it is changed along with it.
inline constexpr std::size_t window_config_key_count = 61;

enum class WebviewInstallMode { download_bootstrapper, embed_bootstrapper, offline_installer, fixed_runtime };

// Defaults to downloading the bootstrapper and running it silently.
struct WebviewInstall {
    WebviewInstallMode mode = WebviewInstallMode::download_bootstrapper;
    bool silent = true;
    std::optional<std::filesystem::path> fixed_runtime_folder;  // only with fixed_runtime
};

// Packaging settings of the shell; the program's own code never reads them.
struct PackagingSettings {
    std::string macos_minimum_system_version = "10.13";
    std::string ios_minimum_system_version = "14.0";
    std::uint32_t android_min_sdk_version = 24;
    std::string rpm_release = "1";
    // Point has no initialisers, so every Point is given both coordinates, as the two disk-image
    // positions are.
    struct Point {
        std::uint32_t x;
        std::uint32_t y;
    };
    struct DiskImage {
        std::uint32_t window_width = 660;
        std::uint32_t window_height = 400;
        Point app_position{180, 170};
        Point application_folder_position{480, 170};
    } dmg;
    WebviewInstall webview_install;
};

// compiled_config fills the identity, one window, frontend_dist, bundle_icons and the updater
// plug-in. content_security_policy, capabilities and with_global_script_object keep their empty or
// false defaults, and packaging keeps its initialisers.
struct EmbeddedConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::optional<std::string> content_security_policy;
    std::vector<std::string> capabilities;
    bool with_global_script_object = false;
    std::filesystem::path frontend_dist;
    std::vector<std::filesystem::path> bundle_icons;
    PackagingSettings packaging;                    // its initialisers are this program's packaging values
    // std::map keeps the plug-ins in name order, with each name appearing once. Each value is that
    // plug-in's JSON as given, such as the updater's endpoints, pubkey and windows object.
    std::map<std::string, nlohmann::json> plugins;  // plug-in name -> its configuration
};

}  // namespace korvessa
