#include "shell/gtk/gtk_notifications.hpp"

#include <libnotify/notify.h>
#include <pthread.h>

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/log_targets.hpp"
#include "shell/process.hpp"
#include "support/log.hpp"
#include "support/work_queue.hpp"

namespace kvshell::gtk {

namespace {

struct Notification {
    std::string title;
    std::string body;
};

// Each show waits for the service's answer, up to D-Bus's 25 s when it hangs.
void deliver(const Notification& shown) {
    NotifyNotification* notification =
        notify_notification_new(shown.title.c_str(), shown.body.c_str(), nullptr);
    GError* error = nullptr;
    // A notification service that is absent or refuses is not the caller's concern.
    notify_notification_show(notification, &error);
    g_clear_error(&error);
    g_object_unref(notification);
}

}  // namespace

// The queue between show() and the thread that talks to the service.
struct Notifier::Deliveries {
    // While the service hangs, later notifications wait here; beyond this many
    // they are dropped rather than piling up.
    static constexpr std::size_t max_waiting = 32;

    korvessa::WorkQueue<Notification> waiting{max_waiting};
    std::mutex start_mutex;
    bool thread_running = false;

    static void deliver_all(const std::shared_ptr<Deliveries>& deliveries) {
        // Named, so that the one thread it adds can be told from the others.
        pthread_setname_np(pthread_self(), "kvshell-notify");
        while (auto next = deliveries->waiting.pop()) {
            deliver(*next);
        }
    }

    // The thread starts with the first notification; when the system cannot
    // start it, the notification stays queued for the next try.
    void start_thread(const std::shared_ptr<Deliveries>& self) {
        std::lock_guard lock(start_mutex);
        if (thread_running) {
            return;
        }
        try {
            std::thread([self] { deliver_all(self); }).detach();
            thread_running = true;
        } catch (const std::system_error&) {
        }
    }
};

Notifier::Notifier(std::string app_id) : deliveries_(std::make_shared<Deliveries>()) {
    if (!notify_is_initted()) {
        notify_init(app_id.c_str());
    }
}

// libnotify stays initialised: the delivery thread may still be inside it.
Notifier::~Notifier() {
    deliveries_->waiting.stop();
}

Status Notifier::show(std::string title, std::string body) {
    // The shell's notifications fail exactly when the program's own executable
    // path cannot be read, on every system alike (elsewhere the path names the
    // sender); libnotify needs no path, so it is looked up for that answer only.
    if (auto executable = current_executable(); !executable) {
        return fail(executable.error());
    }
    // A full queue drops the notification: show() never waits for the service.
    if (!deliveries_->waiting.push({std::move(title), std::move(body)})) {
        KV_LOG_TARGET(korvessa::log::Level::warn, shell_log_target,
                      "dropped a notification: {} are already waiting for the notification service",
                      Deliveries::max_waiting);
        return {};
    }
    deliveries_->start_thread(deliveries_);
    return {};
}

}  // namespace kvshell::gtk
