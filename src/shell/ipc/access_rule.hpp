// The shell's access rule: which checked calls reach a handler, and which are
// refused with the text the page sees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "context/permission_registry.hpp"
#include "shell/ipc/call_origin.hpp"
#include "shell/status.hpp"

namespace kvshell {

// The shell's own channel-fetch command: the one plug-in command that needs no permission.
inline constexpr std::string_view channel_fetch_command = "plugin:kvshell|fetch_channel";

struct AccessRequest {
    std::string_view command;
    std::string_view window;
    std::string_view webview;
    CallOrigin origin;
};

enum class CallRoute { dispatcher, plugin, channel_fetch };

struct AccessDecision {
    CallRoute route = CallRoute::dispatcher;
    std::string plugin;          // for CallRoute::plugin
    std::string plugin_command;  // for CallRoute::plugin
};

// Fails with "Command {} not allowed by ACL" or "plugin {} not found".
Result<AccessDecision> check_access(const korvessa::AccessState& access, const AccessRequest& request,
                                    const std::vector<std::string>& plugins);

}  // namespace kvshell
