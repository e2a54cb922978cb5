// Starting a coroutine task on the shell's task runtime.
#pragma once

#include <utility>

#include "shell/shell_handle.hpp"
#include "shell/tasks/async.hpp"

namespace kvshell {

// The task runs on the shell's runtime, and each of its resumptions after a
// wait is queued there as well; nothing waits for it.
inline void spawn_task(const ShellHandle& shell, Async<void> task) {
    start_detached(std::move(task), [shell](Job job) { shell.spawn(std::move(job)); });
}

}  // namespace kvshell
