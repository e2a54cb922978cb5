// Desktop notifications through libnotify (org.freedesktop.Notifications).
#pragma once

#include <memory>
#include <string>

#include "shell/status.hpp"

namespace kvshell::gtk {

class Notifier {
public:
    // `app_id` names the application to the notification service.
    explicit Notifier(std::string app_id);
    // Never waits for a delivery: the delivery thread ends once it is done with its own.
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Queues the notification for the delivery thread and returns at once, so a
    // notification service that is slow to answer holds no one but that thread.
    // Fails only when the program's own executable path cannot be determined;
    // delivery failures are not reported.
    Status show(std::string title, std::string body);

private:
    struct Deliveries;
    std::shared_ptr<Deliveries> deliveries_;
};

}  // namespace kvshell::gtk
