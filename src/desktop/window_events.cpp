#include "desktop/window_events.hpp"

namespace korvessa {

void handle_window_event(kvshell::Window& /*window*/, const kvshell::WindowEvent& /*event*/) {}

}  // namespace korvessa
