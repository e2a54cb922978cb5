// Serving a page call from a detached task.
#pragma once

#include "shell/ipc/page_call.hpp"
#include "shell/shell_handle.hpp"
#include "shell/tasks/async.hpp"

namespace kvshell {

// The text a call is rejected with when the task serving it throws.
inline constexpr std::string_view internal_error_prefix = "internal error: ";

// Starts `serve` on the shell's task runtime with the call, which the task
// owns from then on. Should `serve` throw, the call is rejected with
// "internal error: " and the exception's text (unless it has been answered
// already), and the runtime logs the exception.
void spawn_call_task(const ShellHandle& shell, PageCall call, Async<void> (*serve)(PageCall&));

}  // namespace kvshell
