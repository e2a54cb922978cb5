/*
 * Builds a private desktop in a fixed order: Xvfb, then a private dbus-daemon, then optionally the
 * notification recorder, openbox and trayer. Each later part gets DISPLAY and the bus address from
 * base_environment once earlier parts have filled them in. Xvfb and dbus-daemon report readiness
 * as one line on descriptor 3; openbox and trayer are polled with xprop and xdotool. A failed
 * construction stops whatever started and rethrows; destruction stops the recorder first, then the
 * processes in reverse start order.
 */
#include "harness/desktop_session.hpp"

#include <fstream>
#include <stdexcept>
#include <thread>

#include "harness/child_process.hpp"
#include "harness/notification_recorder.hpp"
#include "harness/poll.hpp"

namespace korvessa::testing {

namespace {

using namespace std::chrono_literals;

constexpr auto start_timeout = 15s;
constexpr auto stop_grace = 2s;
constexpr auto tray_start_timeout = 4s;

// A bus of its own for the test: no service activation, so nothing starts on it
// that the test did not start itself.
constexpr const char* bus_config =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Starts a child that reports one line on descriptor 3 when it is ready.
std::pair<pid_t, std::string> start_reporting(std::vector<std::string> argv,
                                              std::vector<std::string> environment) {
    // The parent closes its write end at once, so read_line ends with an empty line if the child
    // exits without reporting; that child is stopped and the caller throws.
    Pipe report;
    const pid_t pid = spawn_process_group(
        {.argv = std::move(argv), .environment = std::move(environment), .extra_fd = report.write_fd});
    report.close_write();
    auto line = read_line(report.read_fd, start_timeout);
    if (line.empty()) {
        stop_process_group(pid, stop_grace);
    }
    return {pid, std::move(line)};
}

}  // namespace

// Process ids stay -1 until a part starts, so stop() skips parts never started.
struct DesktopSession::Parts {
    DesktopSessionOptions options;
    TemporaryFolder folder{"korvessa-desktop"};
    pid_t x_server = -1;
    pid_t bus = -1;
    pid_t window_manager = -1;
    pid_t tray_host = -1;
    std::string display;
    std::string bus_address;
    std::unique_ptr<NotificationRecorder> recorder;

    // HOME is the temporary folder, so programs write their settings there. DISPLAY and the bus
    // appear only once set, so Xvfb starts without either.
    std::vector<std::string> base_environment() const {
        std::vector<std::string> environment{"PATH=" + inherited_path(), "LANG=C.UTF-8",
                                             "HOME=" + folder.path().string(), "NO_AT_BRIDGE=1"};
        if (!display.empty()) {
            environment.push_back("DISPLAY=" + display);
        }
        if (!bus_address.empty()) {
            environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
        }
        return environment;
    }

    // xprop prints "window id #" when the root window's property names a window; openbox sets
    // _NET_SUPPORTING_WM_CHECK once it manages the screen.
    bool root_property_set(const std::string& property) const {
        const auto result = run_command({"xprop", "-root", property}, base_environment());
        return result.exit_code == 0 && result.output.find("window id #") != std::string::npos;
    }

    // Succeeds when some mapped window has the class name "panel" exactly.
    bool tray_panel_shown() const {
        const auto result =
            run_command({"xdotool", "search", "--onlyvisible", "--classname", "^panel$"}, base_environment());
        return result.exit_code == 0 && !result.output.empty();
    }

    void start_x_server() {
        const auto geometry = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
        // With -displayfd 3, Xvfb picks a free display and writes its number, e.g. "1", giving
        // display ":1".
        auto [pid, number] = start_reporting(
            {"Xvfb", "-displayfd", "3", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"},
            base_environment());
        if (number.empty()) {
            throw std::runtime_error("desktop session: Xvfb did not start");
        }
        x_server = pid;
        display = ":" + number;
    }

    void start_bus() {
        const auto config = folder.path() / "bus.conf";
        std::string text = bus_config;
        // 5 is the length of "@DIR@"; the bus socket goes into the temporary folder.
        text.replace(text.find("@DIR@"), 5, folder.path().string());
        // The temporary stream flushes and closes at the end of this statement, before dbus-daemon
        // reads the file.
        std::ofstream(config) << text;
        auto [pid, address] = start_reporting({"dbus-daemon", "--nofork", "--nopidfile",
                                               "--config-file=" + config.string(), "--print-address=3"},
                                              base_environment());
        if (address.empty()) {
            throw std::runtime_error("desktop session: dbus-daemon did not start");
        }
        bus = pid;
        bus_address = address;
    }

    void start_window_manager() {
        window_manager =
            spawn_process_group({.argv = {"openbox", "--sm-disable"}, .environment = base_environment()});
        // openbox reports nothing itself, so its root property is polled.
        if (!poll_until([this] { return root_property_set("_NET_SUPPORTING_WM_CHECK"); }, start_timeout)) {
            throw std::runtime_error("desktop session: openbox did not start");
        }
    }

    // Now and then trayer leaves its panel unmapped at start; another start shows it.
    void start_tray_host() {
        constexpr int attempts = 3;
        // Up to three starts of 4 s each; a failed one is stopped before the next, so two trayers
        // never run at once.
        for (int attempt = 0; attempt < attempts; ++attempt) {
            tray_host = spawn_process_group(
                {.argv = {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                          "--height", "32", "--SetDockType", "true", "--transparent", "false"},
                 .environment = base_environment()});
            if (poll_until([this] { return tray_panel_shown(); }, tray_start_timeout)) {
                return;
            }
            stop_process_group(tray_host, stop_grace);
            tray_host = -1;
        }
        throw std::runtime_error("desktop session: trayer did not show its panel");
    }

    void stop() {
        // The recorder is connected to the bus, so it goes before the bus is stopped.
        recorder.reset();
        for (const pid_t pid : {tray_host, window_manager, bus, x_server}) {
            stop_process_group(pid, stop_grace);
        }
        tray_host = window_manager = bus = x_server = -1;
    }
};

DesktopSession::DesktopSession(DesktopSessionOptions options) : parts_(std::make_unique<Parts>()) {
    auto& p = *parts_;
    p.options = options;
    // The destructor does not run when the constructor throws, so the catch stops what started.
    try {
        p.start_x_server();
        // Always a bus of our own: without one, D-Bus clients would start a shared one for the display.
        p.start_bus();
        // The recorder needs the bus address, so it comes after start_bus.
        if (options.notification_service) {
            p.recorder = std::make_unique<NotificationRecorder>(
                p.bus_address,
                options.notification_service_hangs ? NotifyAnswer::never : NotifyAnswer::at_once);
        }
        if (options.window_manager || options.tray_host) {
            p.start_window_manager();
        }
        if (options.tray_host) {
            p.start_tray_host();
        }
    } catch (...) {
        p.stop();
        throw;
    }
}

DesktopSession::~DesktopSession() {
    parts_->stop();
}

const std::string& DesktopSession::display() const {
    return parts_->display;
}

const std::string& DesktopSession::bus_address() const {
    return parts_->bus_address;
}

std::map<std::string, std::string> DesktopSession::environment() const {
    return {{"DISPLAY", parts_->display},
            {"DBUS_SESSION_BUS_ADDRESS", parts_->bus_address},
            {"NO_AT_BRIDGE", "1"}};
}

std::vector<NotifyCall> DesktopSession::notifications() const {
    // Without notification_service there is no recorder: an empty list, and waiting returns false.
    return parts_->recorder ? parts_->recorder->calls() : std::vector<NotifyCall>{};
}

bool DesktopSession::wait_for_notifications(std::size_t count, std::chrono::milliseconds timeout) const {
    return parts_->recorder && parts_->recorder->wait_for(count, timeout);
}

}  // namespace korvessa::testing
