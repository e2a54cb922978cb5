// Desktop notifications through libnotify (org.freedesktop.Notifications).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/status.hpp"

namespace kvshell::gtk {

class Notifier {
public:
    using Spawn = std::function<void(std::function<void()>)>;

    // `app_id` names the application to the notification service; `spawn` runs
    // the delivery as a task so that show() returns before it is on screen.
    Notifier(std::string app_id, Spawn spawn);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Fails only when the program's own executable path cannot be determined;
    // delivery failures are not reported.
    Status show(std::string title, std::string body);

private:
    std::string app_id_;
    Spawn spawn_;
};

}  // namespace kvshell::gtk
