#include "desktop/window_events.hpp"

#include <string>

#include "context/program_constants.hpp"
#include "desktop/tray_icon.hpp"
#include "shell/notification.hpp"
#include "support/log.hpp"

namespace korvessa {

namespace {

// Closing never ends the program: the window goes to the tray, and the user is
// told so every time, since a hidden window is easy to lose track of.
void hide_to_tray(kvshell::Window& window, const kvshell::CloseRequest& request) {
    KV_INFO("窗口关闭请求 → 最小化到托盘");
    request.prevent_close();
    (void)window.hide();
    (void)post_desktop_notification(window.shell(), std::string(app_title),
                                    "已最小化到系统托盘，双击图标可重新打开");
}

// With no tray showing the icon (no tray host, a Wayland session, a panel
// without XEmbed), a hidden window could never be brought back: it is
// minimized instead, where the desktop's own task list still offers it, and no
// notification points at an icon that nobody sees.
void minimize_without_tray(kvshell::Window& window, const kvshell::CloseRequest& request) {
    KV_INFO("窗口关闭请求 → 最小化窗口（托盘图标未显示）");
    request.prevent_close();
    (void)window.minimize();
}

}  // namespace

void handle_window_event(kvshell::Window& window, const kvshell::WindowEvent& event) {
    if (event.kind != kvshell::WindowEventKind::close_requested) {
        return;
    }
    if (window.shell().tray_icon_embedded(main_tray_id)) {
        hide_to_tray(window, event.close_request);
    } else {
        minimize_without_tray(window, event.close_request);
    }
}

}  // namespace korvessa
