// Starting the program again, for a restart.
#pragma once

#include <string>
#include <vector>

#include "shell/status.hpp"

namespace kvshell::gtk {

// Starts the program's own executable with `args` after the first (which names
// the program) and the current environment, detached as start_detached_process
// does but with this process's standard output and error; does not wait for it.
Status start_new_instance(const std::vector<std::string>& args);

}  // namespace kvshell::gtk
