#include "shell/gtk/gtk_notifications.hpp"

#include <libnotify/notify.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/process.hpp"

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

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Notification> waiting;
    bool thread_running = false;
    bool stopping = false;

    static void deliver_all(const std::shared_ptr<Deliveries>& deliveries) {
        // Named, so that the one thread it adds can be told from the others.
        pthread_setname_np(pthread_self(), "kvshell-notify");
        while (true) {
            Notification next;
            {
                std::unique_lock lock(deliveries->mutex);
                deliveries->wake.wait(lock,
                                      [&] { return deliveries->stopping || !deliveries->waiting.empty(); });
                if (deliveries->stopping) {
                    return;
                }
                next = std::move(deliveries->waiting.front());
                deliveries->waiting.pop_front();
            }
            deliver(next);
        }
    }

    // Under the lock. The thread starts with the first notification; when the
    // system cannot start it, the notification stays queued for the next try.
    void start_thread(const std::shared_ptr<Deliveries>& self) {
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
    {
        std::lock_guard lock(deliveries_->mutex);
        deliveries_->stopping = true;
    }
    deliveries_->wake.notify_all();
}

Status Notifier::show(std::string title, std::string body) {
    if (auto executable = current_executable(); !executable) {
        return fail(executable.error());
    }
    {
        std::lock_guard lock(deliveries_->mutex);
        if (deliveries_->waiting.size() < Deliveries::max_waiting) {
            deliveries_->waiting.push_back({std::move(title), std::move(body)});
        }
        deliveries_->start_thread(deliveries_);
    }
    deliveries_->wake.notify_one();
    return {};
}

}  // namespace kvshell::gtk
