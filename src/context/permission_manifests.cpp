// The fourteen manifests: per area, its command names and the commands its default set allows.
// Every permission follows from a command name; only the dialog plug-in's four aliases do not.
#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "context/permission_registry.hpp"

namespace korvessa {
namespace {

using Names = std::span<const std::string_view>;

// A permission that does not follow the naming rule.
struct IrregularPermission {
    // Must be unique within its manifest: build_manifest inserts by identifier, so a repeat would
    // replace the earlier permission.
    std::string_view identifier;
    std::string_view allows;  // empty: allows nothing
    std::string_view denies;  // empty: denies nothing
};

// Describes one manifest as data. build_manifest turns it into allow- and deny- permissions plus a
// default set.
struct ManifestSource {
    // A manifest key as set members refer to it, such as core:window; keys may contain colons.
    std::string_view key;
    // One allow- and one deny- permission is made for each name here. Every name in default_allows
    // must therefore also appear here; otherwise the default set names an identifier the manifest
    // lacks, and resolving that set fails.
    Names commands;
    // The commands whose allow- permission the default set lists, in stored order.
    Names default_allows;
    // Defaults to empty, so dialog is the only source that adds permissions beyond the regular
    // pair per command.
    std::span<const IrregularPermission> irregular = {};
    // Areas whose default sets this manifest's default set stands for.
    Names default_areas = {};
};

// The command lists are in byte order, although the map they are inserted into sorts them anyway.
// The order of the defaults lists is what the default set keeps.
constexpr std::string_view app_commands[] = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "fetch_data_store_identifiers",
    "identifier",
    "kvshell_version",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "supports_multiple_windows",
    "version",
};
// Eight of the fifteen app commands. app_hide, app_show, default_window_icon, set_app_theme,
// set_dock_visibility and the two data-store commands get permissions but stay outside the default
// set.
constexpr std::string_view app_defaults[] = {
    "version",         "name",
    "kvshell_version", "identifier",
    "bundle_type",     "register_listener",
    "remove_listener", "supports_multiple_windows",
};

constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view event_defaults[] = {"listen", "unlisten", "emit", "emit_to"};

constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view image_defaults[] = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::string_view menu_commands[] = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};
// Every menu command is a default, only in a different order. The same holds for event, image,
// path, tray, notification, updater and dialog.
constexpr std::string_view menu_defaults[] = {
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp",
    "is_checked",
    "set_checked",
    "set_icon",
};

constexpr std::string_view path_commands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};
constexpr std::string_view path_defaults[] = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute",
};

// Used as both the command list and the default list, so close is in the default set.
constexpr std::string_view resources_commands[] = {"close"};

constexpr std::string_view tray_commands[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
constexpr std::string_view tray_defaults[] = {
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_show_menu_on_left_click",
};

constexpr std::string_view webview_commands[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
// Four of the eighteen webview commands: listing, position, size and the devtools toggle.
// Creating, closing, showing or moving webviews is left out of the default set.
constexpr std::string_view webview_defaults[] = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
};

constexpr std::string_view window_commands[] = {
    "activity_name",
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "scene_identifier",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};
// Twenty-eight of the seventy-eight window commands: queries plus internal_toggle_maximize. No
// set_ command, and none of show, hide, close, create or destroy, is in the default set.
constexpr std::string_view window_defaults[] = {
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "activity_name",
    "scene_identifier",   "internal_toggle_maximize",
};

// Three commands give six regular permissions, and the four aliases below bring dialog to ten.
constexpr std::string_view dialog_commands[] = {"message", "open", "save"};
constexpr std::string_view dialog_defaults[] = {"message", "save", "open"};
// Ask and confirm are message dialogs: their permissions allow or deny `message`.
constexpr IrregularPermission dialog_irregular[] = {
    {"allow-ask", "message", ""},
    {"allow-confirm", "message", ""},
    {"deny-ask", "", "message"},
    {"deny-confirm", "", "message"},
};

constexpr std::string_view notification_commands[] = {
    "batch",
    "cancel",
    "check_permissions",
    "create_channel",
    "delete_channel",
    "get_active",
    "get_pending",
    "is_permission_granted",
    "list_channels",
    "notify",
    "permission_state",
    "register_action_types",
    "register_listener",
    "remove_active",
    "request_permission",
    "show",
};
// All sixteen notification commands, in the order the default set lists them.
constexpr std::string_view notification_defaults[] = {
    "is_permission_granted",
    "request_permission",
    "notify",
    "register_action_types",
    "register_listener",
    "cancel",
    "get_pending",
    "remove_active",
    "get_active",
    "check_permissions",
    "show",
    "batch",
    "list_channels",
    "delete_channel",
    "create_channel",
    "permission_state",
};

constexpr std::string_view shell_commands[] = {"execute", "kill", "open", "spawn", "stdin_write"};
// Only open is a default. execute, kill, spawn and stdin_write get permissions but stay outside
// the default set.
constexpr std::string_view shell_defaults[] = {"open"};

constexpr std::string_view updater_commands[] = {"check", "download", "download_and_install", "install"};
constexpr std::string_view updater_defaults[] = {"check", "download", "install", "download_and_install"};

// The core manifest has no permissions: its default set stands for these areas' default sets.
constexpr std::string_view core_default_areas[] = {
    "core:path",  "core:event",     "core:window", "core:webview", "core:app",
    "core:image", "core:resources", "core:menu",   "core:tray",
};

// In key order, which is the order they are built in.
constexpr ManifestSource manifest_sources[] = {
    {.key = "core", .commands = {}, .default_allows = {}, .default_areas = core_default_areas},
    {"core:app", app_commands, app_defaults},
    {"core:event", event_commands, event_defaults},
    {"core:image", image_commands, image_defaults},
    {"core:menu", menu_commands, menu_defaults},
    {"core:path", path_commands, path_defaults},
    {"core:resources", resources_commands, resources_commands},
    {"core:tray", tray_commands, tray_defaults},
    {"core:webview", webview_commands, webview_defaults},
    {"core:window", window_commands, window_defaults},
    {.key = "dialog",
     .commands = dialog_commands,
     .default_allows = dialog_defaults,
     .irregular = dialog_irregular},
    {"notification", notification_commands, notification_defaults},
    {"shell", shell_commands, shell_defaults},
    {"updater", updater_commands, updater_defaults},
};

// Identifiers use hyphens where commands use underscores: "set_app_theme" becomes "set-app-theme",
// while the command lists inside the permission keep the underscore form.
std::string hyphenated(std::string_view command) {
    std::string name(command);
    std::ranges::replace(name, '_', '-');
    return name;
}

// regular_allow and default_members both build names through this function, so default set members
// always match the keys of the allow- permissions.
std::string allow_identifier(std::string_view command) {
    return "allow-" + hyphenated(command);
}

// An empty name gives an empty list, which is how an IrregularPermission with no allows or denies
// lists nothing. Every regular command name here is non-empty.
std::vector<std::string> listed(std::string_view command) {
    if (command.empty()) {
        return {};
    }
    return {std::string(command)};
}

// allow-x allows exactly x and denies nothing; deny-x does the reverse.
Permission regular_allow(std::string_view command) {
    return Permission{.identifier = allow_identifier(command), .allowed_commands = listed(command)};
}

Permission regular_deny(std::string_view command) {
    return Permission{.identifier = "deny-" + hyphenated(command), .denied_commands = listed(command)};
}

// For example, allow-ask gives allowed {message} and denied {}, while deny-confirm gives allowed
// {} and denied {message}.
Permission irregular(const IrregularPermission& source) {
    return Permission{
        .identifier = std::string(source.identifier),
        .allowed_commands = listed(source.allows),
        .denied_commands = listed(source.denies),
    };
}

// Area references come first, then allow- identifiers in stored order. For core this gives nine
// members such as "core:path:default", which read_member splits at the last colon into key
// "core:path" and identifier "default". For dialog it gives the unqualified "allow-message",
// "allow-save" and "allow-open", which are resolved within dialog itself.
std::vector<std::string> default_members(const ManifestSource& source) {
    std::vector<std::string> members;
    for (const auto area : source.default_areas) {
        members.push_back(std::string(area) + ":default");
    }
    for (const auto command : source.default_allows) {
        members.push_back(allow_identifier(command));
    }
    return members;
}

void insert(ByteOrderedMap<Permission>& permissions, Permission permission) {
    // The key is a separate copy so that the stored permission keeps its own identifier. Moving
    // that same string into the key would leave one of the two empty.
    auto key = permission.identifier;
    // A later permission with the same identifier replaces an earlier one.
    permissions.insert_or_assign(std::move(key), std::move(permission));
}

// Named sets stay empty and the default set's description is blank. Permissions are inserted
// regular first, then irregular, so an alias that reused a regular identifier would replace it.
PermissionManifest build_manifest(const ManifestSource& source) {
    PermissionManifest manifest;
    manifest.default_set =
        PermissionSet{.identifier = "default", .description = "", .members = default_members(source)};
    for (const auto command : source.commands) {
        insert(manifest.permissions, regular_allow(command));
        insert(manifest.permissions, regular_deny(command));
    }
    for (const auto& alias : source.irregular) {
        insert(manifest.permissions, irregular(alias));
    }
    return manifest;
}

}  // namespace

// The fourteen keys are all distinct, so none replaces another. The registry holds one manifest
// per source, each with its default set ready to resolve.
ManifestRegistry build_manifest_registry() {
    ManifestRegistry registry;
    for (const auto& source : manifest_sources) {
        registry.insert_or_assign(std::string(source.key), build_manifest(source));
    }
    return registry;
}

}  // namespace korvessa
