// How the process ends: 0 for every orderly exit, 101 for a fatal error.
#pragma once

#include <string_view>

#include "shell/shell_handle.hpp"

namespace kvshell {

inline constexpr int orderly_exit_code = 0;
inline constexpr int fatal_exit_code = 101;

// Writes the message and a line end to the standard error stream and ends the
// process with the fatal exit code, without exit handlers (end_process_now).
[[noreturn]] void fail_fatally(std::string_view message);

// Asks the shell to end the program with exit code 0 and returns once the request
// is queued; the shell cleans up (tray icon out of the tray) and ends the process.
void exit_application(const ShellHandle& shell);

}  // namespace kvshell
