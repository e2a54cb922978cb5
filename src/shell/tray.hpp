// Tray icons: an icon in the notification area with a menu and pointer events.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "context/image.hpp"
#include "shell/menu.hpp"
#include "shell/status.hpp"

namespace kvshell {

class ShellHandle;
class TrayIcon;

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };
enum class TrayIconEventKind { click, double_click, enter, move, leave };

struct Point {
    double x = 0;
    double y = 0;
};

struct Rect {
    Point position;
    double width = 0;
    double height = 0;
};

struct TrayIconEvent {
    TrayIconEventKind kind = TrayIconEventKind::click;
    std::string id;
    Point position;
    Rect rect;
    std::optional<MouseButton> button;        // click and double click
    std::optional<ButtonState> button_state;  // click
};

using MenuEventHandler = std::function<void(ShellHandle&, const MenuEvent&)>;
using TrayIconEventHandler = std::function<void(TrayIcon&, const TrayIconEvent&)>;

// Everything a back end needs to put one tray icon on screen.
struct TrayIconSpec {
    std::string id;
    std::optional<korvessa::Image> icon;
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    std::optional<Menu> menu;
    bool icon_as_template = false;
    bool show_menu_on_left_click = true;
    bool show_menu_on_right_click = true;
    MenuEventHandler on_menu_event;
    TrayIconEventHandler on_tray_icon_event;
};

class TrayIcon {
public:
    TrayIcon(std::string id, std::shared_ptr<ShellHandle> shell)
        : id_(std::move(id)), shell_(std::move(shell)) {}
    const std::string& id() const { return id_; }
    ShellHandle& shell() const { return *shell_; }

private:
    std::string id_;
    std::shared_ptr<ShellHandle> shell_;
};

class TrayIconBuilder {
public:
    explicit TrayIconBuilder(std::string id) { spec_.id = std::move(id); }

    // Pixel data that cannot form an icon (length not width * height * 4) is
    // dropped: the icon gets no image and no error is raised.
    TrayIconBuilder& icon(korvessa::Image image);
    TrayIconBuilder& tooltip(std::string text);
    TrayIconBuilder& title(std::string text);
    TrayIconBuilder& menu(Menu menu);
    TrayIconBuilder& icon_as_template(bool on);
    TrayIconBuilder& show_menu_on_left_click(bool on);
    TrayIconBuilder& on_menu_event(MenuEventHandler handler);
    TrayIconBuilder& on_tray_icon_event(TrayIconEventHandler handler);

    Result<TrayIcon> build(ShellHandle& shell) &&;

    const TrayIconSpec& spec() const { return spec_; }

private:
    TrayIconSpec spec_;
};

}  // namespace kvshell
