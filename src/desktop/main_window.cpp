#include "desktop/main_window.hpp"

#include <algorithm>

#include "context/program_constants.hpp"

namespace korvessa {

std::optional<kvshell::Window> find_main_window(const kvshell::ShellHandle& shell) {
    auto window = shell.webview_window(main_window_label);
    if (!window) {
        return std::nullopt;
    }
    // A window that also hosts other web views is not the plain main window.
    const auto own_label = window->label();
    const auto labels = window->webview_labels();
    const bool plain =
        std::ranges::all_of(labels, [&](const std::string& label) { return label == own_label; });
    if (!plain) {
        return std::nullopt;
    }
    return window;
}

void show_main_window(const kvshell::ShellHandle& shell) {
    auto window = find_main_window(shell);
    if (!window) {
        return;
    }
    // Each step is tried on its own: a window that refuses to unminimize should
    // still get the focus.
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
}

}  // namespace korvessa
