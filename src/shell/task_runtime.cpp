/*
 * Runs queued tasks on detached worker threads that share one Queue with the runtime through a
 * shared_ptr, so the workers can outlive it. spawn pushes under the mutex and wakes one worker.
 * Each worker takes one task at a time and runs it outside the lock, catching what it throws. The
 * destructor only sets stopping and wakes every worker, and they return without running what is
 * still queued. default_worker_count reads an optional override and otherwise follows the
 * processor count.
 */
#include "shell/task_runtime.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/log_targets.hpp"
#include "support/exception_text.hpp"
#include "support/log.hpp"

namespace kvshell {

struct TaskRuntime::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;

    // Runs tasks until the runtime is gone; tasks still queued then are dropped.
    static void work(const std::shared_ptr<Queue>& queue) {
        while (true) {
            std::function<void()> task;
            {
                std::unique_lock lock(queue->mutex);
                // The predicate guards against spurious wake-ups; stopping is checked first, so
                // tasks still queued once it is set are dropped.
                queue->wake.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
                if (queue->stopping) {
                    return;
                }
                task = std::move(queue->tasks.front());
                queue->tasks.pop_front();
            }
            // Run outside the lock so that other workers can take tasks and spawn can push
            // meanwhile.
            run_guarded(task);
        }
    }

    // What a task throws ends that task only, with a record; the worker goes on.
    static void run_guarded(const std::function<void()>& task) noexcept {
        try {
            task();
        } catch (...) {
            KV_LOG_TARGET(korvessa::log::Level::error, shell_log_target, "task failed: {}",
                          korvessa::exception_text(std::current_exception()));
        }
    }
};

// A request for zero workers still starts one.
TaskRuntime::TaskRuntime(std::size_t workers)
    : queue_(std::make_shared<Queue>()), worker_count_(workers == 0 ? 1 : workers) {
    for (std::size_t i = 0; i < worker_count_; ++i) {
        try {
            // Each thread holds its own copy of the shared_ptr, so the Queue lives as long as any
            // worker does.
            std::thread([queue = queue_] { Queue::work(queue); }).detach();
        } catch (const std::system_error& error) {
            {
                std::lock_guard lock(queue_->mutex);
                // On failure, the workers already started are told to stop before the error leaves
                // the constructor.
                queue_->stopping = true;
            }
            queue_->wake.notify_all();
            throw std::system_error(error.code(), "unable to start task worker " + std::to_string(i + 1) +
                                                      " of " + std::to_string(worker_count_));
        }
    }
}

TaskRuntime::~TaskRuntime() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->wake.notify_all();
}

std::size_t TaskRuntime::default_worker_count(std::optional<std::string_view> override_value) {
    if (override_value) {
        std::size_t count = 0;
        const auto* first = override_value->data();
        const auto* last = first + override_value->size();
        const auto [end, error] = std::from_chars(first, last, count);
        // A digit string too large for size_t still asks for the most workers, so a value such as
        // '99999999999999999999999' gives max_worker_count.
        if (error == std::errc::result_out_of_range && end == last) {
            return max_worker_count;
        }
        // Trailing characters, a leading sign, zero and an empty value all fall through to the
        // processor count; '8' gives 8, and '1000' gives max_worker_count.
        if (error == std::errc{} && end == last && count > 0) {
            return std::min(count, max_worker_count);
        }
    }
    // hardware_concurrency may report 0 when it cannot tell; the clamp turns that into 1.
    const std::size_t processors = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(processors, 1, max_worker_count);
}

void TaskRuntime::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->tasks.push_back(std::move(task));
    }
    // The notify comes after the lock is released, so the woken worker does not block on the
    // mutex.
    queue_->wake.notify_one();
}

}  // namespace kvshell
