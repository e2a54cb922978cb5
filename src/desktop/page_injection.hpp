// Puts the desktop-info object and the link hook into the main window's page and
// starts the watcher that keeps the hook installed.
#pragma once

#include <cstddef>
#include <functional>

#include "shell/shell_handle.hpp"
#include "shell/window.hpp"

namespace korvessa {

// Starts the watcher for a window; it must not return before the watcher runs
// on its own (or end the process when it cannot start).
using WatcherLauncher = std::function<void(kvshell::Window)>;

// The stack of threads the program starts and lets go of.
inline constexpr std::size_t detached_thread_stack_bytes = 2 * 1024 * 1024;

// Runs `body` on a new unnamed, detached thread with that stack. A thread the
// system refuses is fatal: "failed to spawn thread: <reason>" goes to stderr and
// the process exits with 101.
void spawn_detached_thread(std::function<void()> body);

// Runs page_hook_watcher on a detached thread of its own (see above).
void launch_detached_watcher(kvshell::Window window);

// On the main thread, during set-up: evaluates the desktop-info script, then the
// link hook, in window `main`, logs the injection and launches the watcher.
// Without window `main` it does nothing. Evaluation failures are dropped.
void inject_page_scripts(kvshell::ShellHandle& shell, const WatcherLauncher& launch_watcher);
void inject_page_scripts(kvshell::ShellHandle& shell);

}  // namespace korvessa
