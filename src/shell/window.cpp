/*
 * Window::shell defers to its back end for the shell handle.
 */
#include "shell/window.hpp"

#include "shell/shell_handle.hpp"

namespace kvshell {

ShellHandle Window::shell() const {
    return backend_->shell();
}

}  // namespace kvshell
