// Window events: a close request hides the window to the tray, or ends the
// program while no tray shows the icon.
#pragma once

#include "shell/window.hpp"

namespace korvessa {

void handle_window_event(kvshell::Window& window, const kvshell::WindowEvent& event);

}  // namespace korvessa
