// Puts the desktop-info object and the link hook into the main window's page and
// starts the watcher that keeps the hook installed.
#pragma once

#include <functional>

#include "shell/shell_handle.hpp"
#include "shell/window.hpp"

namespace korvessa {

// Starts the watcher for a window; it must not return before the watcher runs
// on its own (or end the process when it cannot start).
using WatcherLauncher = std::function<void(kvshell::Window)>;

// Runs page_hook_watcher on a detached thread of its own. A thread the system
// refuses is fatal: the message goes to stderr and the process exits with 101.
void launch_detached_watcher(kvshell::Window window);

// On the main thread, during set-up: evaluates the desktop-info script, then the
// link hook, in window `main`, logs the injection and launches the watcher.
// Without window `main` it does nothing. Evaluation failures are dropped.
void inject_page_scripts(kvshell::ShellHandle& shell, const WatcherLauncher& launch_watcher);
void inject_page_scripts(kvshell::ShellHandle& shell);

}  // namespace korvessa
