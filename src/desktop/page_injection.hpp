// Puts the desktop-info object and the link hook into the main window's page and
// starts the watcher that keeps the hook installed.
#pragma once

#include "shell/shell_handle.hpp"

namespace korvessa {

void inject_page_scripts(kvshell::ShellHandle& shell);

}  // namespace korvessa
