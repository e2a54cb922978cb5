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
    int x = 0;  // upper-left corner in root coordinates
    int y = 0;
    bool viewable = false;  // mapped and all its parents mapped
};

class XWindows {
public:
    explicit XWindows(std::string display);

    // Top-level client windows whose title is exactly `title` (_NET_WM_NAME or WM_NAME).
    std::vector<XWindowInfo> find_by_title(const std::string& title) const;
    std::optional<XWindowInfo> wait_for_title(const std::string& title,
                                              std::chrono::milliseconds timeout) const;
    std::optional<XWindowInfo> info(unsigned long id) const;
    // Waits until the window's viewable state is `viewable`.
    bool wait_for_viewable(unsigned long id, bool viewable, std::chrono::milliseconds timeout) const;
    // The window the window manager reports active (_NET_ACTIVE_WINDOW), if any.
    std::optional<unsigned long> active_window() const;
    // Managed windows from bottom to top (_NET_CLIENT_LIST_STACKING).
    std::vector<unsigned long> stacking_order() const;
    // Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
    void request_close(unsigned long id) const;
    // Whether the window is minimized (WM_STATE Iconic), as opposed to shown or
    // withdrawn (hidden).
    bool iconic(unsigned long id) const;

    // The tray icon's window inside the tray host: the first XEmbed client of
    // the system-tray selection owner; its centre in root coordinates.
    std::optional<std::pair<int, int>> tray_icon_centre(std::chrono::milliseconds timeout) const;
    // Waits until the tray host holds no tray icon.
    bool wait_for_no_tray_icon(std::chrono::milliseconds timeout) const;
    void move_pointer(int x, int y) const;
    // button: 1 left, 2 middle, 3 right. `repeat` presses pair up into a double
    // click; a new call first waits until its first press cannot pair with an
    // earlier press into a double or triple click.
    void click(int button, int repeat = 1) const;
    // Presses and releases the keys one after another (X key names: "Down", "Return").
    void keys(const std::vector<std::string>& names) const;
    // Whether a pop-up menu window (override-redirect, mapped) is on screen.
    bool popup_menu_shown() const;
    // That menu window, if one is shown.
    std::optional<XWindowInfo> popup_menu() const;
    bool wait_for_popup_menu(bool shown, std::chrono::milliseconds timeout) const;

    // Runs a command with DISPLAY set; its standard output.
    std::string run(const std::vector<std::string>& command) const;

private:
    std::string display_;
    mutable std::chrono::steady_clock::time_point last_click_{};
};

}  // namespace korvessa::testing
