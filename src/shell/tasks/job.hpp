// A job: one piece of work queued to run once, later, on the thread that takes
// it (a worker of the task runtime, the event loop). A coroutine task runs as a
// chain of jobs: its first step and each resumption after a wait.
#pragma once

#include <functional>

namespace kvshell {

using Job = std::function<void()>;

}  // namespace kvshell
