// Runs one of the shell's coroutine tasks to its end on the calling thread,
// for tests and benchmarks: its resumptions are queued to this thread.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "shell/tasks/async.hpp"
#include "support/work_queue.hpp"

namespace korvessa::testing {

namespace detail {

// The jobs of the task's steps, run on the calling thread; closed once the task has finished.
using JobQueue = korvessa::WorkQueue<kvshell::Job>;

template <class T>
struct Outcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr failure;
};

template <class T>
kvshell::Async<void> record(kvshell::Async<T> task, Outcome<T>& outcome, JobQueue& queue) {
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
    queue.close();
}

}  // namespace detail

template <class T>
T run_blocking(kvshell::Async<T> task) {
    auto queue = std::make_shared<detail::JobQueue>();
    detail::Outcome<T> outcome;
    kvshell::start_detached(detail::record(std::move(task), outcome, *queue),
                            [queue](kvshell::Job job) { queue->push(std::move(job)); });
    // Runs the jobs as they come until the task has finished.
    while (auto job = queue->pop()) {
        (*job)();
    }
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome.value);
    }
}

}  // namespace korvessa::testing
