/*
 * Looks at and drives windows on one X display by running the X command-line tools as child
 * processes and parsing their text output with regular expressions. Each command runs with PATH
 * from this process, LANG=C.UTF-8 and DISPLAY set to the display given to the constructor. Most
 * lookups end in info, which reads geometry and title for one id; find_by_title, popup_menu and
 * tray_icon_centre first list candidate windows from an xwininfo tree and then filter them. The
 * wait_ methods repeat a lookup through poll_until until it matches or the timeout ends. click
 * records in last_click_ when the previous click ended, so that calls are spaced apart.
 */
#include "harness/x_windows.hpp"

#include <regex>
#include <sstream>
#include <thread>

#include "harness/child_process.hpp"
#include "harness/poll.hpp"

namespace korvessa::testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Formats an id the way the tools take it after -id: lowercase hex with a 0x prefix, so 4194317
// becomes "0x40000d".
std::string hex(unsigned long id) {
    std::ostringstream text;
    text << "0x" << std::hex << id;
    return text.str();
}

// One window line of `xwininfo -tree`: id, name, size and absolute position.
struct TreeEntry {
    unsigned long id = 0;
    std::string name;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};

// Lines that do not match, such as headers and blank lines, are skipped. Groups 3 to 6 are the
// size and the absolute position. For example, `0x1a00003 "Editor": ("ed" "Ed")  800x600+10+20
// +10+40` gives id 0x1a00003, name Editor, 800x600 at x 10, y 40. A window shown as "(has no
// name)" gets an empty name.
std::vector<TreeEntry> tree_entries(const std::string& output) {
    // Static, so the pattern is compiled once and shared by every call.
    static const std::regex line(
        R"re(^\s*(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \(.*\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+?(-?\d+)\+?(-?\d+)\s*$)re");
    std::vector<TreeEntry> entries;
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line)) {
            entries.push_back({std::stoul(match[1].str(), nullptr, 16), match[2].str(),
                               std::stoi(match[3].str()), std::stoi(match[4].str()),
                               std::stoi(match[5].str()), std::stoi(match[6].str())});
        }
    }
    return entries;
}

// The quoted value of `property` in xprop output, if it is there.
std::optional<std::string> quoted_property(const std::string& output, const std::string& property) {
    // Matches whole lines such as `WM_NAME(STRING) = "Editor"`, whatever the type in brackets, and
    // returns the text between the outer quotes of the first matching line.
    const std::regex line("^" + property + R"re(\([A-Z0-9_]+\) = "(.*)"$)re");
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line)) {
            return match[1].str();
        }
    }
    return std::nullopt;
}

// Reads an integer field of xwininfo output, such as "  Width: 800" or "  Absolute upper-left X:
// -5". Returns the first match, and nullopt if no line has that label.
std::optional<int> field(const std::string& output, const std::string& name) {
    const std::regex line(R"(^\s*)" + name + R"(:\s+(-?\d+)\s*$)");
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line)) {
            return std::stoi(match[1].str());
        }
    }
    return std::nullopt;
}

}  // namespace

XWindows::XWindows(std::string display) : display_(std::move(display)) {}

std::string XWindows::run(const std::vector<std::string>& command) const {
    // Only standard output is returned; the exit code is dropped, so a failed command yields
    // whatever it printed, often nothing.
    return run_command(command, {"PATH=" + inherited_path(), "LANG=C.UTF-8", "DISPLAY=" + display_}).output;
}

std::vector<XWindowInfo> XWindows::find_by_title(const std::string& title) const {
    std::vector<XWindowInfo> found;
    // The tree name is only a quick filter. Each candidate is checked again through info, and a
    // window that is gone by then, or whose xprop title differs, is left out.
    for (const auto& entry : tree_entries(run({"xwininfo", "-root", "-tree"}))) {
        if (entry.name != title) {
            continue;
        }
        if (auto window = info(entry.id); window && window->title == title) {
            found.push_back(*window);
        }
    }
    return found;
}

std::optional<XWindowInfo> XWindows::wait_for_title(const std::string& title,
                                                    std::chrono::milliseconds timeout) const {
    std::optional<XWindowInfo> window;
    // The result of poll_until is not needed: on timeout the window stays nullopt. When several
    // windows match, the first one in tree order is kept.
    poll_until(
        [&] {
            const auto found = find_by_title(title);
            if (!found.empty()) {
                window = found.front();
            }
            return window.has_value();
        },
        timeout);
    return window;
}

// Calls run_command directly rather than run because the exit code is needed: a nonzero code, for
// example for an id that no longer exists, gives nullopt.
std::optional<XWindowInfo> XWindows::info(unsigned long id) const {
    const auto geometry = run_command({"xwininfo", "-id", hex(id)},
                                      {"PATH=" + inherited_path(), "LANG=C.UTF-8", "DISPLAY=" + display_});
    if (geometry.exit_code != 0) {
        return std::nullopt;
    }
    const auto width = field(geometry.output, "Width");
    const auto height = field(geometry.output, "Height");
    // Width and Height are required. A missing absolute position falls back to 0.
    if (!width || !height) {
        return std::nullopt;
    }
    XWindowInfo window;
    window.id = id;
    window.width = *width;
    window.height = *height;
    window.x = field(geometry.output, "Absolute upper-left X").value_or(0);
    window.y = field(geometry.output, "Absolute upper-left Y").value_or(0);
    window.viewable = geometry.output.find("Map State: IsViewable") != std::string::npos;
    const auto names = run({"xprop", "-id", hex(id), "_NET_WM_NAME", "WM_NAME"});
    // Takes _NET_WM_NAME if xprop printed it as a quoted value, else WM_NAME, else an empty title.
    window.title =
        quoted_property(names, "_NET_WM_NAME").value_or(quoted_property(names, "WM_NAME").value_or(""));
    return window;
}

bool XWindows::wait_for_viewable(unsigned long id, bool viewable, std::chrono::milliseconds timeout) const {
    return poll_until(
        [&] {
            const auto window = info(id);
            // A window that can no longer be read counts as not viewable. Waiting for false
            // therefore succeeds once it is destroyed, and waiting for true keeps polling.
            return window ? window->viewable == viewable : !viewable;
        },
        timeout);
}

std::optional<unsigned long> XWindows::active_window() const {
    static const std::regex active(R"(window id # (0x[0-9a-f]+))");
    const auto output = run({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
    std::smatch match;
    // Takes the first "window id # 0x..." in the output. Id 0, or no property at all, means no
    // window is active.
    if (!std::regex_search(output, match, active)) {
        return std::nullopt;
    }
    const auto id = std::stoul(match[1].str(), nullptr, 16);
    return id != 0 ? std::optional(id) : std::nullopt;
}

std::vector<unsigned long> XWindows::stacking_order() const {
    static const std::regex id(R"(0x[0-9a-f]+)");
    const auto output = run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
    std::vector<unsigned long> order;
    // Collects every hex id in the output in the order xprop prints it. If the property is absent
    // the list is empty.
    for (std::sregex_iterator it(output.begin(), output.end(), id), end; it != end; ++it) {
        order.push_back(std::stoul(it->str(), nullptr, 16));
    }
    return order;
}

void XWindows::request_close(unsigned long id) const {
    run({"wmctrl", "-i", "-c", hex(id)});
}

bool XWindows::iconic(unsigned long id) const {
    // A plain substring test, so a window without WM_STATE reads as not iconic.
    return run({"xprop", "-id", hex(id), "WM_STATE"}).find("window state: Iconic") != std::string::npos;
}

// On each poll, xdotool prints the visible windows whose class name is exactly "panel" as decimal
// ids, one per line, which >> reads. The tree under each panel is searched for the first window
// larger than 1x1 whose _XEMBED_INFO has a value, which is when " = " appears. Its centre in
// absolute coordinates is then returned: x 1800, y 4 and size 24x24 give (1812, 16).
std::optional<std::pair<int, int>> XWindows::tray_icon_centre(std::chrono::milliseconds timeout) const {
    std::optional<std::pair<int, int>> centre;
    poll_until(
        [&] {
            std::istringstream panels(run({"xdotool", "search", "--onlyvisible", "--classname", "^panel$"}));
            // centre lives outside the lambda, so once it is set the remaining panels are skipped
            // and the poll reports success.
            for (unsigned long panel = 0; !centre && panels >> panel;) {
                for (const auto& entry : tree_entries(run({"xwininfo", "-tree", "-id", hex(panel)}))) {
                    const bool embedded =
                        entry.width > 1 && entry.height > 1 &&
                        run({"xprop", "-id", hex(entry.id), "_XEMBED_INFO"}).find(" = ") != std::string::npos;
                    if (embedded) {
                        centre = std::pair(entry.x + entry.width / 2, entry.y + entry.height / 2);
                        break;
                    }
                }
            }
            return centre.has_value();
        },
        timeout);
    return centre;
}

bool XWindows::wait_for_no_tray_icon(std::chrono::milliseconds timeout) const {
    // Each poll makes one tray lookup with a zero timeout of its own, so the outer timeout alone
    // limits the wait.
    return poll_until([&] { return !tray_icon_centre(0ms); }, timeout);
}

void XWindows::move_pointer(int x, int y) const {
    run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

void XWindows::click(int button, int repeat) const {
    // GTK's default double-click time is 400 ms; after a double click, GDK
    // still counts a press within twice that time as a triple click.
    constexpr auto unpaired_after = 2 * 400ms + 100ms;
    // Waits until 900 ms after the previous click ended, past GDK's triple-click window. Clicks
    // made in quick succession therefore each read as new. A time already past returns at once.
    std::this_thread::sleep_until(last_click_ + unpaired_after);
    // Presses 80 ms apart are well inside that time, so that repeats pair up.
    run({"xdotool", "click", "--repeat", std::to_string(repeat), "--delay", "80", std::to_string(button)});
    // Taken after xdotool returns, so the next wait counts from the last press of this repeat.
    last_click_ = Clock::now();
}

void XWindows::keys(const std::vector<std::string>& names) const {
    // 40 ms between keys. The names are appended in the order given.
    std::vector<std::string> command{"xdotool", "key", "--delay", "40"};
    command.insert(command.end(), names.begin(), names.end());
    run(command);
}

std::optional<XWindowInfo> XWindows::popup_menu() const {
    // Only direct children of the root are listed. Each one is asked for its window type, and the
    // first pop-up menu that is viewable is returned; unmapped menu windows are skipped.
    for (const auto& entry : tree_entries(run({"xwininfo", "-root", "-children"}))) {
        const auto type = run({"xprop", "-id", hex(entry.id), "_NET_WM_WINDOW_TYPE"});
        if (type.find("_NET_WM_WINDOW_TYPE_POPUP_MENU") == std::string::npos) {
            continue;
        }
        if (auto window = info(entry.id); window && window->viewable) {
            return window;
        }
    }
    return std::nullopt;
}

bool XWindows::popup_menu_shown() const {
    return popup_menu().has_value();
}

bool XWindows::wait_for_popup_menu(bool shown, std::chrono::milliseconds timeout) const {
    // Succeeds as soon as the presence of a shown menu equals `shown`, so it can wait for a menu
    // either to open or to close.
    return poll_until([&] { return popup_menu_shown() == shown; }, timeout);
}

}  // namespace korvessa::testing
