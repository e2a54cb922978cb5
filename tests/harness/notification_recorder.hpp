// A stand-in desktop notification service: owns org.freedesktop.Notifications
// on a given bus and records every Notify call.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/desktop_session.hpp"

namespace korvessa::testing {

enum class NotifyAnswer { at_once, never };

class NotificationRecorder {
public:
    // Returns once the name is owned; throws when the bus refuses it. With
    // NotifyAnswer::never, Notify calls are recorded and left unanswered.
    explicit NotificationRecorder(std::string bus_address, NotifyAnswer answer = NotifyAnswer::at_once);
    ~NotificationRecorder();
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    std::vector<NotifyCall> calls() const;
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const;

    // Called on the service's own thread.
    unsigned record(NotifyCall call);
    bool answers() const { return answer_ == NotifyAnswer::at_once; }
    // Keeps an unanswered call until the service stops (service thread only).
    void hold(GDBusMethodInvocation* invocation) { unanswered_.push_back(invocation); }

private:
    struct Loop;
    void serve();

    std::string bus_address_;
    NotifyAnswer answer_;
    std::vector<GDBusMethodInvocation*> unanswered_;  // owned, service thread only
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<NotifyCall> calls_;
    std::string failure_;
    bool ready_ = false;
    Loop* loop_ = nullptr;  // owned by the service thread while it runs
    std::thread thread_;
};

}  // namespace korvessa::testing
