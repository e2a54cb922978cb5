// A private desktop for end-to-end tests: an X server (Xvfb) on a free display,
// optionally a window manager (openbox), a private D-Bus session bus with a
// recorder of desktop notifications, and an XEmbed tray host (trayer). Every
// part is started on construction and stopped (with its children) on destruction.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace korvessa::testing {

struct DesktopSessionOptions {
    bool window_manager = false;
    bool notification_service = false;  // implies a private session bus
    bool tray_host = false;             // implies the window manager
    int width = 1920;
    int height = 1080;
};

// One org.freedesktop.Notifications.Notify call as the service received it.
struct NotifyCall {
    std::string app_name;
    std::string summary;
    std::string body;
    friend bool operator==(const NotifyCall&, const NotifyCall&) = default;
};

class DesktopSession {
public:
    explicit DesktopSession(DesktopSessionOptions options = {});
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // ":<n>", for DISPLAY.
    const std::string& display() const;
    // For DBUS_SESSION_BUS_ADDRESS; empty without a session bus.
    const std::string& bus_address() const;

    // The notifications received so far, in order (needs notification_service).
    std::vector<NotifyCall> notifications() const;
    // Waits until at least `count` notifications have been received.
    bool wait_for_notifications(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace korvessa::testing
