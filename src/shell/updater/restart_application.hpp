// Starting the program again after an update that did not end it.
#pragma once

#include "shell/shell_handle.hpp"

namespace kvshell {

// The shell cleans up, starts the program again with the same arguments and
// ends this process; the request is queued to the event loop.
void restart_application(const ShellHandle& shell);

}  // namespace kvshell
