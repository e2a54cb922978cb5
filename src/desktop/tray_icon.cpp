/*
 * Creates the tray icon main-tray: the menu is built first, then the builder receives the icon, a
 * version tooltip, the menu and both event handlers before the shell builds it. A double click on
 * the icon brings the main window back.
 */
#include "desktop/tray_icon.hpp"

#include <string>

#include <fmt/format.h>

#include "context/program_constants.hpp"
#include "desktop/main_window.hpp"
#include "desktop/tray_menu.hpp"

namespace korvessa {

kvshell::TrayIconBuilder main_tray_builder() {
    return kvshell::TrayIconBuilder(std::string(main_tray_id));
}

kvshell::Result<kvshell::TrayIcon> build_main_tray(kvshell::ShellHandle& shell, korvessa::Image icon) {
    auto menu = build_tray_menu();
    // A menu failure returns before any tray icon is made.
    if (!menu) {
        return std::unexpected(menu.error());
    }
    auto builder = main_tray_builder();
    // The menu does not open on a left click; the tooltip reads, for example, 澜汐云帆 v4.1.11.
    builder.icon(std::move(icon))
        .icon_as_template(false)
        .tooltip(fmt::format("{} v{}", app_title, app_version))
        .menu(std::move(*menu))
        .show_menu_on_left_click(false)
        .on_menu_event(handle_tray_menu_click)
        .on_tray_icon_event(handle_tray_icon_event);
    return std::move(builder).build(shell);
}

void handle_tray_icon_event(kvshell::TrayIcon& tray, const kvshell::TrayIconEvent& event) {
    // Only the event kind is checked, never which button was used.
    if (event.kind == kvshell::TrayIconEventKind::double_click) {
        show_main_window(tray.shell());
    }
}

}  // namespace korvessa
