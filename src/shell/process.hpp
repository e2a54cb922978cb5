// Facts about the running process that the shell and the updater need.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shell/status.hpp"

namespace kvshell {

// The path of the program's own executable, or the operating system's message.
Result<std::filesystem::path> current_executable();

// The process's command-line arguments, the program's path first.
std::vector<std::string> process_arguments();

}  // namespace kvshell
