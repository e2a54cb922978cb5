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

// The job of the task's first step: dropped unrun, it frees the task.
class FirstJob {
public:
    explicit FirstJob(std::coroutine_handle<> root) : root_(root) {}
    ~FirstJob() {
        if (root_) {
            root_.destroy();
        }
    }
    FirstJob(const FirstJob&) = delete;
    FirstJob& operator=(const FirstJob&) = delete;
    void run() { std::exchange(root_, {}).resume(); }

private:
    std::coroutine_handle<> root_;
};

}  // namespace

void start_detached(Async<void> task, Executor executor) {
    const auto root = run_detached(std::move(task)).handle;
    root.promise().executor = executor;
    executor([first = std::make_shared<FirstJob>(root)] { first->run(); });
}

}  // namespace kvshell
