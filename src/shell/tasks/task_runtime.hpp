// A pool of worker threads for the jobs of detached tasks.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/tasks/job.hpp"
#include "support/work_queue.hpp"

namespace kvshell {

// Jobs are fire-and-forget: nothing ever waits for them. The workers are
// detached and share their queue with the runtime, so destroying the runtime
// never blocks: it closes the queue, and the workers run what is queued
// (resumptions that a stopping transfer engine has just posted among them),
// then end. A job that comes once the queue has run dry is refused with a
// warning and dropped; a dropped task step frees its task.
class TaskRuntime {
public:
    // Throws std::system_error when the system cannot start one of the workers;
    // those already started then end.
    explicit TaskRuntime(std::size_t workers);
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Tasks hold a worker only while they compute (transfers and notifications
    // wait elsewhere), so more workers than this buy nothing and only ask the
    // system for threads and their stacks: a mistyped count of 100000 would
    // reserve some 800 GiB of address space.
    static constexpr std::size_t max_worker_count = 256;

    // Every worker's thread name.
    static constexpr const char* worker_thread_name = "kvshell-task";

    // One worker per processor, unless KORVESSA_WORKER_THREADS names a positive
    // count; either way at most max_worker_count.
    static std::size_t default_worker_count(std::optional<std::string_view> override_value);

    void spawn(Job job);
    // Queues as spawn() does, and may outlive the runtime.
    std::function<void(Job)> executor() const;
    std::size_t worker_count() const { return worker_count_; }

private:
    std::shared_ptr<korvessa::WorkQueue<Job>> queue_;
    std::size_t worker_count_;
};

}  // namespace kvshell
