// The tray menu: its fixed entries and what each item does.
#pragma once

#include "shell/menu.hpp"
#include "shell/shell_handle.hpp"
#include "shell/status.hpp"

namespace korvessa {

// show, hide, separator, check_update, about, separator, quit.
kvshell::Result<kvshell::Menu> build_tray_menu();

// Ids are compared whole and case-sensitively; any other id does nothing.
void handle_tray_menu_click(kvshell::ShellHandle& shell, const kvshell::MenuEvent& event);

}  // namespace korvessa
