// The page command that downloads, verifies and installs an offered update.
#pragma once

#include "shell/shell_handle.hpp"
#include "shell/status.hpp"
#include "shell/tasks/async.hpp"
#include "shell/updater/install_update_payload.hpp"

namespace korvessa {

// Checks for a newer version, downloads it with a record per received chunk,
// verifies it and hands over to its installer, which ends the process. Yields
// nothing when there is no newer version, else the error text for the page.
// The check and the download suspend the awaiting task.
kvshell::Async<kvshell::Status> install_update(
    kvshell::ShellHandle shell, kvshell::InstallerHandOff hand_off = kvshell::process_hand_off());

}  // namespace korvessa
