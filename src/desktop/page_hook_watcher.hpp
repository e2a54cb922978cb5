// The watcher thread's body: every few seconds it puts the link hook into the
// main window's current document again, since a navigation discards it.
#pragma once

#include <chrono>

#include "shell/window.hpp"
#include "support/sleeper.hpp"

namespace korvessa {

struct WatcherPacing {
    std::chrono::milliseconds period = std::chrono::seconds(3);
    Sleeper sleep;
};

// One cycle after the wait: probe the page and, when the shell took the probe,
// re-inject the hook. Failures are dropped; nothing is logged.
void run_watcher_cycle(kvshell::Window& window);

// Waits, then runs a cycle, forever. Owns its window object and never returns
// (a test's sleeper may throw to get out).
[[noreturn]] void page_hook_watcher(kvshell::Window window, WatcherPacing pacing = {});

}  // namespace korvessa
