// The setup hook: what the program adds once the shell's event loop is ready.
#pragma once

#include "shell/shell_handle.hpp"
#include "shell/status.hpp"

namespace korvessa {

kvshell::Status setup_app(kvshell::App& app);

}  // namespace korvessa
