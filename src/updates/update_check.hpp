// The update check and the two background tasks that run it.
#pragma once

#include <string>

#include "shell/shell_handle.hpp"
#include "shell/status.hpp"
#include "shell/tasks/async.hpp"
#include "shell/updater/available_update.hpp"
#include "support/sleeper.hpp"

namespace korvessa {

// Yes (a newer version exists), no, or the updater's error text.
using UpdateCheckOutcome = kvshell::Result<bool>;

// Whether the updater's endpoint offers a newer version. A failed request is
// logged at error as "{failure}: {text}"; a missing updater is only returned.
kvshell::Async<kvshell::UpdateManifestCheck> ask_for_update(kvshell::ShellHandle shell, std::string failure);

// Suspends the awaiting task while the endpoint is asked.
kvshell::Async<UpdateCheckOutcome> run_update_check(kvshell::ShellHandle shell);
// Task bodies (run on the task runtime). The start-up check first holds its
// worker for five seconds through `sleep`.
kvshell::Async<void> startup_update_check(kvshell::ShellHandle shell, Sleeper sleep = {});
kvshell::Async<void> tray_check_update_task(kvshell::ShellHandle shell);

}  // namespace korvessa
