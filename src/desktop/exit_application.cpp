/*
 * Ends the program through the shell with its orderly exit code.
 */
#include "desktop/exit_application.hpp"

#include "shell/process_exit.hpp"

namespace korvessa {

void exit_application(const kvshell::ShellHandle& shell) {
    shell.exit(kvshell::orderly_exit_code);
}

}  // namespace korvessa
