// The main window: finding it among the shell's windows and bringing it back.
#pragma once

#include <optional>

#include "shell/shell_handle.hpp"
#include "shell/window.hpp"

namespace korvessa {

// The window hosting the web view `main`, when it is a plain single-webview
// window (every web view it hosts bears the window's own label); otherwise nothing.
std::optional<kvshell::Window> find_main_window(const kvshell::ShellHandle& shell);

// Shows, unminimizes and focuses the main window, in that order; a failing step
// does not stop the next. Does nothing when there is no main window.
void show_main_window(const kvshell::ShellHandle& shell);

}  // namespace korvessa
