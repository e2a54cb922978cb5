/*
 * Carries jobs from any thread onto the GTK main loop. post appends under the mutex and keeps at
 * most one idle callback pending; drain swaps the whole queue out and runs it outside the lock, so
 * jobs posted meanwhile wait for the next idle callback. Once gtk_main returns, run marks the loop
 * ended and destroys the leftover jobs outside the lock.
 */
#include "shell/gtk/event_loop.hpp"

#include <gtk/gtk.h>

#include <utility>

namespace kvshell::gtk {

std::shared_ptr<EventLoop> EventLoop::create_on_this_thread() {
    return std::shared_ptr<EventLoop>(new EventLoop());
}

Status EventLoop::post(Job job) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            return fail(ended_message);
        }
        jobs_.push_back(std::move(job));
        // Only the post that finds no drain pending schedules one.
        schedule = !std::exchange(drain_scheduled_, true);
    }
    if (schedule) {
        // One idle source drains everything queued so far; it holds the loop alive.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::shared_ptr<EventLoop>*>(data))->drain();
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<EventLoop>(shared_from_this()),
            [](gpointer data) { delete static_cast<std::shared_ptr<EventLoop>*>(data); });
    }
    return {};
}

void EventLoop::drain() {
    std::deque<Job> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(jobs_);
        drain_scheduled_ = false;
    }
    for (auto& job : batch) {
        job();
    }
}

void EventLoop::run() {
    gtk_main();
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        dropped.swap(jobs_);
    }
}

void EventLoop::quit() {
    gtk_main_quit();
}

}  // namespace kvshell::gtk
