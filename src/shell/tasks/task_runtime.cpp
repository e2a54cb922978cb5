#include "shell/tasks/task_runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/log_targets.hpp"
#include "support/exception_text.hpp"
#include "support/log.hpp"
#include "support/work_queue.hpp"

namespace kvshell {

namespace {

// What a job throws ends that job only, with a record; the worker goes on.
void run_guarded(const Job& job) noexcept {
    try {
        job();
    } catch (...) {
        KV_LOG_TARGET(korvessa::log::Level::error, shell_log_target, "task failed: {}",
                      korvessa::exception_text(std::current_exception()));
    }
}

void post(korvessa::WorkQueue<Job>& queue, Job job) {
    // Refused, the job goes here; a task step takes its task with it.
    if (!queue.push(std::move(job))) {
        KV_LOG_TARGET(korvessa::log::Level::warn, shell_log_target,
                      "refused a job: the task runtime has shut down");
    }
}

}  // namespace

TaskRuntime::TaskRuntime(std::size_t workers)
    : queue_(std::make_shared<korvessa::WorkQueue<Job>>()), worker_count_(workers == 0 ? 1 : workers) {
    for (std::size_t i = 0; i < worker_count_; ++i) {
        try {
            // Runs jobs until the runtime is gone and nothing is left queued.
            std::thread([queue = queue_] {
                // Named, so that the workers can be told from the threads the libraries start.
                pthread_setname_np(pthread_self(), worker_thread_name);
                while (auto job = queue->pop()) {
                    run_guarded(*job);
                }
            }).detach();
        } catch (const std::system_error& error) {
            queue_->stop();
            throw std::system_error(error.code(), "unable to start task worker " + std::to_string(i + 1) +
                                                      " of " + std::to_string(worker_count_));
        }
    }
}

TaskRuntime::~TaskRuntime() {
    queue_->close();
}

std::size_t TaskRuntime::default_worker_count(std::optional<std::string_view> override_value) {
    if (override_value) {
        std::size_t count = 0;
        const auto* first = override_value->data();
        const auto* last = first + override_value->size();
        const auto [end, error] = std::from_chars(first, last, count);
        if (error == std::errc::result_out_of_range && end == last) {
            return max_worker_count;
        }
        if (error == std::errc{} && end == last && count > 0) {
            return std::min(count, max_worker_count);
        }
    }
    const std::size_t processors = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(processors, 1, max_worker_count);
}

void TaskRuntime::spawn(Job job) {
    post(*queue_, std::move(job));
}

std::function<void(Job)> TaskRuntime::executor() const {
    return [queue = queue_](Job job) { post(*queue, std::move(job)); };
}

}  // namespace kvshell
