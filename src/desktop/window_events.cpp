#include "desktop/window_events.hpp"

#include <string>

#include "context/program_constants.hpp"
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

}  // namespace

void handle_window_event(kvshell::Window& window, const kvshell::WindowEvent& event) {
    if (event.kind == kvshell::WindowEventKind::close_requested) {
        hide_to_tray(window, event.close_request);
    }
}

}  // namespace korvessa
