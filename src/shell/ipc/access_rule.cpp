/*
 * Decides whether a page call may run and which route it takes. Non-plugin commands from the
 * shell's local origins skip the permission tables when there is no app manifest. The
 * channel-fetch command always passes. Every other command must be granted, and not denied, for
 * its window or webview and its exact origin. Plugin commands of the form "plugin:name|command"
 * are then split, and the name is checked against the loaded plugins.
 */
#include "shell/ipc/access_rule.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kvshell {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

// A scope's window may name either the window or the webview; the origin is compared as plain
// text, with no wildcards.
bool scope_matches(const korvessa::CommandScope& scope, const AccessRequest& request) {
    return (scope.window == request.window || scope.window == request.webview) &&
           scope.origin == request.origin.origin;
}

bool listed_for(const std::map<std::string, std::vector<korvessa::CommandScope>>& table,
                const AccessRequest& request) {
    const auto entries = table.find(std::string(request.command));
    return entries != table.end() && std::ranges::any_of(entries->second, [&](const auto& scope) {
               return scope_matches(scope, request);
           });
}

// A deny entry beats a grant for the same scope, and a command that is in neither table is
// refused.
bool granted(const korvessa::AccessState& access, const AccessRequest& request) {
    return !listed_for(access.denied_commands, request) && listed_for(access.granted_commands, request);
}

}  // namespace

Result<AccessDecision> check_access(const korvessa::AccessState& access, const AccessRequest& request,
                                    const std::vector<std::string>& plugins) {
    const bool names_plugin = request.command.starts_with(plugin_prefix);
    const bool local_program_command =
        !names_plugin && request.origin.kind == OriginKind::local && !access.has_app_manifest;
    if (local_program_command) {
        return AccessDecision{};
    }
    // Checked before the tables, so channel fetch passes even for a remote origin that has no
    // grant.
    if (request.command == channel_fetch_command) {
        return AccessDecision{.route = CallRoute::channel_fetch, .plugin = {}, .plugin_command = {}};
    }
    if (!granted(access, request)) {
        return fail(fmt::format("Command {} not allowed by ACL", request.command));
    }
    if (!names_plugin) {
        return AccessDecision{};
    }
    // Without a bar, as in "plugin:fs", the whole rest becomes the plugin name and the command is
    // empty.
    auto rest = request.command.substr(plugin_prefix.size());
    const auto bar = rest.find('|');
    std::string plugin(rest.substr(0, bar));
    std::string command(bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1));
    if (std::ranges::find(plugins, plugin) == plugins.end()) {
        return fail(fmt::format("plugin {} not found", plugin));
    }
    return AccessDecision{
        .route = CallRoute::plugin, .plugin = std::move(plugin), .plugin_command = std::move(command)};
}

}  // namespace kvshell
