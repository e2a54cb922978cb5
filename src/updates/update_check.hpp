// The update check and the two background tasks that run it.
#pragma once

#include <string>
#include <variant>

#include "shell/shell_handle.hpp"

namespace korvessa {

// Yes (a newer version exists), no, or the updater's error text.
struct UpdateCheckOutcome {
    std::variant<bool, std::string> value;
};

UpdateCheckOutcome run_update_check(kvshell::ShellHandle shell);
// Task bodies (run on the task runtime).
void startup_update_check(kvshell::ShellHandle shell);
void tray_check_update_task(kvshell::ShellHandle shell);

}  // namespace korvessa
