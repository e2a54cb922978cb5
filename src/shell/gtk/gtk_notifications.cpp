#include "shell/gtk/gtk_notifications.hpp"

#include <libnotify/notify.h>

#include <mutex>

#include "shell/process.hpp"

namespace kvshell::gtk {

namespace {

// libnotify's connection to the notification service is shared process state
// that it sets up lazily; deliveries from several workers take turns.
std::mutex& delivery_mutex() {
    static std::mutex mutex;
    return mutex;
}

void deliver(const std::string& title, const std::string& body) {
    std::lock_guard lock(delivery_mutex());
    NotifyNotification* notification = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    // A notification service that is absent or refuses is not the caller's concern.
    notify_notification_show(notification, &error);
    g_clear_error(&error);
    g_object_unref(notification);
}

}  // namespace

Notifier::Notifier(std::string app_id, Spawn spawn) : app_id_(std::move(app_id)), spawn_(std::move(spawn)) {
    std::lock_guard lock(delivery_mutex());
    if (!notify_is_initted()) {
        notify_init(app_id_.c_str());
    }
}

// libnotify stays initialised: a delivery task may still be running on a worker.
Notifier::~Notifier() = default;

Status Notifier::show(std::string title, std::string body) {
    if (auto executable = current_executable(); !executable) {
        return fail(executable.error());
    }
    spawn_([title = std::move(title), body = std::move(body)] { deliver(title, body); });
    return {};
}

}  // namespace kvshell::gtk
