// Window events: a close request hides the window to the tray.
#pragma once

#include "shell/window.hpp"

namespace korvessa {

void handle_window_event(kvshell::Window& window, const kvshell::WindowEvent& event);

}  // namespace korvessa
