// Ending the program in an orderly way.
#pragma once

#include "shell/shell_handle.hpp"

namespace korvessa {

// Asks the shell to end the program with exit code 0 and returns once the request
// is queued; the shell cleans up (tray icon out of the tray) and ends the process.
void exit_application(const kvshell::ShellHandle& shell);

}  // namespace korvessa
