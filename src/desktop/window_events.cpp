#include "desktop/window_events.hpp"

#include <string>

#include "context/program_constants.hpp"
#include "desktop/tray_icon.hpp"
#include "shell/notification.hpp"
#include "shell/process_exit.hpp"
#include "support/log.hpp"

namespace korvessa {

namespace {

// While the tray shows the icon a close does not end the program: the window
// goes to the tray, and the user is told so every time, since a hidden window
// is easy to lose track of.
void hide_to_tray(kvshell::Window& window, const kvshell::CloseRequest& request) {
    KV_INFO("窗口关闭请求 → 最小化到托盘");
    request.prevent_close();
    (void)window.hide();
    (void)post_desktop_notification(window.shell(), std::string(app_title),
                                    "已最小化到系统托盘，双击图标可重新打开");
}

// With no tray showing the icon (no tray host, a Wayland session, a panel
// without XEmbed), a hidden window could never be brought back, and a window
// kept open would leave no way out but killing the program: the close ends it,
// as the tray's quit does. No notification points at an icon that nobody sees.
void quit_without_tray(kvshell::Window& window, const kvshell::CloseRequest& request) {
    KV_INFO("窗口关闭请求 → 退出程序（托盘图标未显示）");
    // The window stays until the shell's clean-up at exit, as for the tray's quit.
    request.prevent_close();
    kvshell::exit_application(window.shell());
}

}  // namespace

void handle_window_event(kvshell::Window& window, const kvshell::WindowEvent& event) {
    if (event.kind != kvshell::WindowEventKind::close_requested) {
        return;
    }
    if (window.shell().tray_icon_embedded(main_tray_id)) {
        hide_to_tray(window, event.close_request);
    } else {
        quit_without_tray(window, event.close_request);
    }
}

}  // namespace korvessa
