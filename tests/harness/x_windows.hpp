// Looking at and acting on X windows of a test display, with Debian's X tools
// (xdotool, wmctrl, xwininfo, xprop).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvessa::testing {

struct XWindowInfo {
    unsigned long id = 0;
    std::string title;
    int width = 0;
    int height = 0;
    bool viewable = false;  // mapped and all its parents mapped
};

class XWindows {
public:
    explicit XWindows(std::string display);

    // Top-level client windows whose title is exactly `title` (_NET_WM_NAME or WM_NAME).
    std::vector<XWindowInfo> find_by_title(const std::string& title) const;
    std::optional<XWindowInfo> wait_for_title(const std::string& title, std::chrono::milliseconds timeout) const;
    std::optional<XWindowInfo> info(unsigned long id) const;
    // Waits until the window's viewable state is `viewable`.
    bool wait_for_viewable(unsigned long id, bool viewable, std::chrono::milliseconds timeout) const;
    // The window the window manager reports active (_NET_ACTIVE_WINDOW), if any.
    std::optional<unsigned long> active_window() const;
    // Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
    void request_close(unsigned long id) const;

    // The tray icon's window inside the tray host: the first XEmbed client of
    // the system-tray selection owner; its centre in root coordinates.
    std::optional<std::pair<int, int>> tray_icon_centre(std::chrono::milliseconds timeout) const;
    void move_pointer(int x, int y) const;
    // button: 1 left, 2 middle, 3 right.
    void click(int button, int repeat = 1) const;
    // Whether a pop-up menu window (override-redirect, mapped) is on screen.
    bool popup_menu_shown() const;

    // Runs a command with DISPLAY set; its standard output.
    std::string run(const std::vector<std::string>& command) const;

private:
    std::string display_;
};

}  // namespace korvessa::testing
