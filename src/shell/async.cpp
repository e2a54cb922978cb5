#include "shell/async.hpp"

#include <exception>
#include <string>

#include "shell/log_targets.hpp"
#include "support/log.hpp"

namespace kvshell {
namespace {

std::string describe_current_exception() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}

// The root of a detached task: nothing awaits it, so it frees itself at its end.
struct Detached {
    struct promise_type {
        Executor executor;
        Detached get_return_object() {
            return Detached{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        // The task's end: a throw stops here, with a record, and the worker goes on.
        void unhandled_exception() noexcept {
            KV_LOG_TARGET(korvessa::log::Level::error, shell_log_target, "task failed: {}",
                          describe_current_exception());
        }
    };
    std::coroutine_handle<promise_type> handle;
};

Detached run_detached(Async<void> task) {
    co_await std::move(task);
}

}  // namespace

void start_detached(Async<void> task, Executor executor) {
    const auto root = run_detached(std::move(task)).handle;
    root.promise().executor = executor;
    executor([root] { root.resume(); });
}

}  // namespace kvshell
