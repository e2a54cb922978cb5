/*
 * Passes the restart request straight to the shell handle.
 */
#include "shell/updater/restart_application.hpp"

namespace kvshell {

void restart_application(const ShellHandle& shell) {
    shell.restart();
}

}  // namespace kvshell
