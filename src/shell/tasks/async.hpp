// The shell's task type: a lazily started coroutine that the task awaiting it
// resumes, and that waits for the network without holding a thread.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "shell/tasks/job.hpp"

namespace kvshell {

// Where a suspended task goes on: queues its resumption, a job, to the task runtime.
using Executor = std::function<void(Job)>;

namespace detail {

// What every promise of the shell's tasks carries: the executor that the
// operations it awaits resume it on, and the task to resume once it is done.
struct AsyncPromiseBase {
    Executor executor;
    // The frame of the detached task that owns this one through its awaits.
    std::coroutine_handle<> root;
    std::coroutine_handle<> continuation;
    std::exception_ptr failure;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept {
            const auto next = done.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { failure = std::current_exception(); }
};

template <class T>
struct AsyncPromise : AsyncPromiseBase {
    std::optional<T> value;
    template <class U>
    void return_value(U&& result) {
        value.emplace(std::forward<U>(result));
    }
    T take() {
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(*value);
    }
};

template <>
struct AsyncPromise<void> : AsyncPromiseBase {
    void return_void() noexcept {}
    void take() const {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
};

}  // namespace detail

// Runs only when awaited, on the awaiting task, and hands it the result (or
// rethrows what the body threw). Move-only; owns its coroutine frame.
template <class T>
class [[nodiscard]] Async {
public:
    struct promise_type : detail::AsyncPromise<T> {
        Async get_return_object() { return Async(std::coroutine_handle<promise_type>::from_promise(*this)); }
    };

    Async(Async&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Async& operator=(Async other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Async() {
        if (handle_) {
            handle_.destroy();
        }
    }

    bool await_ready() const noexcept { return false; }
    // The awaited task inherits the awaiting one's executor and root, then starts at once.
    template <class Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> awaiting) noexcept {
        handle_.promise().executor = awaiting.promise().executor;
        handle_.promise().root = awaiting.promise().root;
        handle_.promise().continuation = awaiting;
        return handle_;
    }
    T await_resume() { return handle_.promise().take(); }

private:
    explicit Async(std::coroutine_handle<promise_type> handle) : handle_(handle) {}

    std::coroutine_handle<promise_type> handle_;
};

// One step of a detached task, queued as a job: run, it goes on with the task
// where it waits; dropped unrun (a runtime that has shut down refused it), it
// frees the whole task from its root, which would otherwise wait for ever.
class TaskStep {
public:
    TaskStep(std::coroutine_handle<> next, std::coroutine_handle<> root) noexcept
        : next_(next), root_(root) {}
    ~TaskStep();
    TaskStep(const TaskStep&) = delete;
    TaskStep& operator=(const TaskStep&) = delete;

    void run();
    // The task goes on by another step (this one could not be queued and is
    // queued again): dropping this one leaves it alone.
    void keep_task() noexcept { root_ = {}; }

private:
    std::coroutine_handle<> next_;
    std::coroutine_handle<> root_;
};

// The job that runs `step`; its copies share it.
Job task_step_job(std::shared_ptr<TaskStep> step);

// Starts `task` as a detached task: the jobs of its first step and of every
// resumption go through `executor`. What the task throws is logged at level
// error and goes no further.
void start_detached(Async<void> task, Executor executor);

}  // namespace kvshell
