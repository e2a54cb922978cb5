// The update check and the two background tasks that run it.
#pragma once

#include <string>
#include <variant>

#include "shell/shell_handle.hpp"
#include "shell/tasks/async.hpp"

namespace korvessa {

// Yes (a newer version exists), no, or the updater's error text.
struct UpdateCheckOutcome {
    std::variant<bool, std::string> value;
};

// Suspends the awaiting task while the endpoint is asked.
kvshell::Async<UpdateCheckOutcome> run_update_check(kvshell::ShellHandle shell);
// Task bodies (run on the task runtime).
kvshell::Async<void> startup_update_check(kvshell::ShellHandle shell);
kvshell::Async<void> tray_check_update_task(kvshell::ShellHandle shell);

}  // namespace korvessa
