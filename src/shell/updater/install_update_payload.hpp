// Writing a verified payload out and handing over to its installer.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/environment.hpp"
#include "shell/status.hpp"
#include "shell/updater/available_update.hpp"

namespace kvshell {

// Ends the process when the installer cannot be started: no hand-off happened.
inline constexpr int installer_start_failed_exit_code = 1;

// How the installer is started and the process ended; tests replace both.
struct InstallerHandOff {
    // Starts the program with its arguments; fails with the system's message.
    std::function<Status(const std::filesystem::path& program, const std::vector<std::string>& arguments)>
        start;
    std::function<void(int code)> end_process;
};

// Starts the program detached and ends this process at once.
InstallerHandOff process_hand_off();

// Decides the payload's kind, writes it (or a ZIP payload's contents) into a
// new folder in the user's temporary folder, runs the updater's pre-exit hook,
// starts the installer with the Windows command line's arguments and ends the
// process with exit code 0; when the installer cannot be started, logs the
// error and ends the process with exit code 1. Returns only when `hand_off`
// does not end the process: with an error, "failed to start installer: …"
// among them, or with nothing once the installer has taken over.
Status install_update_payload(const AvailableUpdate& update, std::string_view payload,
                              const InstallerHandOff& hand_off = process_hand_off(),
                              const EnvironmentLookup& environment = process_environment);

}  // namespace kvshell
