// The GTK main loop as the rest of the back end sees it: which thread owns it,
// and a queue that carries work from any thread onto it in request order.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/status.hpp"
#include "shell/tasks/job.hpp"

namespace kvshell::gtk {

class EventLoop : public std::enable_shared_from_this<EventLoop> {
public:
    // The calling thread becomes the loop's thread.
    static std::shared_ptr<EventLoop> create_on_this_thread();

    bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

    // Queues a job for the loop; jobs run in the order they were posted. Fails
    // (and drops the job) once the loop has ended.
    Status post(Job job);

    // Runs `work` on the loop and waits for its result; on the loop's thread it
    // runs at once. Fails when the loop ends before the work has run.
    template <class T>
    Result<T> call(std::function<Result<T>()> work);

    // Runs the GTK main loop until quit() is called, then refuses further jobs
    // and drops those still queued.
    void run();
    void quit();

    // Why posting fails once the loop is gone.
    static constexpr const char* ended_message = "the event loop is not running";

private:
    EventLoop() : loop_thread_(std::this_thread::get_id()) {}
    void drain();

    const std::thread::id loop_thread_;
    mutable std::mutex mutex_;
    std::deque<Job> jobs_;
    bool drain_scheduled_ = false;
    bool ended_ = false;
};

template <class T>
Result<T> EventLoop::call(std::function<Result<T>()> work) {
    if (on_loop_thread()) {
        return work();
    }
    // A job dropped unrun destroys the promise, which wakes the waiter.
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto answer = promise->get_future();
    if (auto posted = post([promise, work = std::move(work)] { promise->set_value(work()); }); !posted) {
        return fail(posted.error());
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return fail(ended_message);
    }
}

}  // namespace kvshell::gtk
