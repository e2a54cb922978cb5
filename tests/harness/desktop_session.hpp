// A private desktop for end-to-end tests: an X server (Xvfb) on a free display,
// a private D-Bus session bus, optionally a window manager (openbox), a
// recorder of desktop notifications, and an XEmbed tray host (trayer). Every
// part is started on construction and stopped (with its children) on destruction.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvessa::testing {

struct DesktopSessionOptions {
    bool window_manager = false;
    bool notification_service = false;
    // The service takes every Notify call and never answers it, as a hung one does.
    bool notification_service_hangs = false;
    bool tray_host = false;  // implies the window manager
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
    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& bus_address() const;
    // What a program on this desktop needs in its environment: DISPLAY, the
    // session bus, and the accessibility bridge turned off.
    std::map<std::string, std::string> environment() const;

    // The notifications received so far, in order (needs notification_service).
    std::vector<NotifyCall> notifications() const;
    // Waits until at least `count` notifications have been received.
    bool wait_for_notifications(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace korvessa::testing
