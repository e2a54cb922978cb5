#include "shell/tasks/async.hpp"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "shell/log_targets.hpp"
#include "support/exception_text.hpp"
#include "support/log.hpp"

namespace kvshell {
namespace {

// The root of a detached task: nothing awaits it, so it frees itself at its end.
struct Detached {
    struct promise_type {
        Executor executor;
        std::coroutine_handle<> root;  // this frame, which the awaited tasks inherit
        Detached get_return_object() {
            return Detached{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        // The task's end: a throw stops here, with a record, and the worker goes on.
        void unhandled_exception() noexcept {
            KV_LOG_TARGET(korvessa::log::Level::error, shell_log_target, "task failed: {}",
                          korvessa::exception_text(std::current_exception()));
        }
    };
    std::coroutine_handle<promise_type> handle;
};

Detached run_detached(Async<void> task) {
    co_await std::move(task);
}

}  // namespace

// Destroying the root destroys, through the awaited tasks it holds, every
// frame down to the one that waits.
TaskStep::~TaskStep() {
    if (root_) {
        root_.destroy();
    }
}

void TaskStep::run() {
    root_ = {};
    std::exchange(next_, {}).resume();
}

Job task_step_job(std::shared_ptr<TaskStep> step) {
    return [step = std::move(step)] { step->run(); };
}

void start_detached(Async<void> task, Executor executor) {
    const auto root = run_detached(std::move(task)).handle;
    root.promise().executor = executor;
    root.promise().root = root;
    // The first step resumes the root itself.
    executor(task_step_job(std::make_shared<TaskStep>(root, root)));
}

}  // namespace kvshell
