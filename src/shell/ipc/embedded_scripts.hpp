// The shell's page scripts, compiled in from the .js files beside this header.
#pragma once

#include <string_view>

namespace kvshell::scripts {

// The command bridge, before the invoke key and the system's name are filled in.
extern const std::string_view bridge;
// Hands the top document's window messages to the shell (the shell's own world).
extern const std::string_view message_relay;
extern const std::string_view shell_plugin;
extern const std::string_view dialog_plugin;
extern const std::string_view notification_plugin;

}  // namespace kvshell::scripts
