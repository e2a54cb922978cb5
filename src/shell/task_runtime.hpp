// A pool of worker threads for detached tasks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace kvshell {

class TaskRuntime {
public:
    explicit TaskRuntime(std::size_t workers);
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // One worker per processor, unless KORVESSA_WORKER_THREADS names a positive count.
    static std::size_t default_worker_count(std::optional<std::string_view> override_value);

    void spawn(std::function<void()> task);
    std::size_t worker_count() const { return workers_.size(); }

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace kvshell
