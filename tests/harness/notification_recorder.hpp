// A stand-in desktop notification service: owns org.freedesktop.Notifications
// on a given bus and records every Notify call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/desktop_session.hpp"

namespace korvessa::testing {

class NotificationRecorder {
public:
    // Returns once the name is owned; throws when the bus refuses it.
    explicit NotificationRecorder(std::string bus_address);
    ~NotificationRecorder();
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    std::vector<NotifyCall> calls() const;
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const;

    // Called on the service's own thread.
    unsigned record(NotifyCall call);

private:
    struct Loop;
    void serve();

    std::string bus_address_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<NotifyCall> calls_;
    std::string failure_;
    bool ready_ = false;
    Loop* loop_ = nullptr;  // owned by the service thread while it runs
    std::thread thread_;
};

}  // namespace korvessa::testing
