// Runs one of the shell's coroutine tasks to its end on the calling thread,
// for tests and benchmarks: its resumptions are queued to this thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "shell/async.hpp"

namespace korvessa::testing {

namespace detail {

struct StepQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> steps;
    bool done = false;

    void post(std::function<void()> step) {
        {
            std::lock_guard lock(mutex);
            steps.push_back(std::move(step));
        }
        wake.notify_one();
    }
    void finish() {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        wake.notify_one();
    }
    // Runs the steps as they come until the task has finished.
    void drain() {
        while (true) {
            std::function<void()> step;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return done || !steps.empty(); });
                if (steps.empty()) {
                    return;
                }
                step = std::move(steps.front());
                steps.pop_front();
            }
            step();
        }
    }
};

template <class T>
struct Outcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr failure;
};

template <class T>
kvshell::Async<void> record(kvshell::Async<T> task, Outcome<T>& outcome, StepQueue& queue) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.value = true;
        } else {
            outcome.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    queue.finish();
}

}  // namespace detail

template <class T>
T run_blocking(kvshell::Async<T> task) {
    auto queue = std::make_shared<detail::StepQueue>();
    detail::Outcome<T> outcome;
    kvshell::start_detached(detail::record(std::move(task), outcome, *queue),
                            [queue](std::function<void()> step) { queue->post(std::move(step)); });
    queue->drain();
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome.value);
    }
}

}  // namespace korvessa::testing
