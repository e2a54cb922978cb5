// Desktop notifications of the program: a title and a body, nothing else.
#pragma once

#include <string>

#include "shell/shell_handle.hpp"
#include "shell/status.hpp"

namespace korvessa {

// Hands the notification to the shell's notification facility and returns before
// it is on screen. Fails only when the facility cannot name the program's own
// executable; callers drop the error.
kvshell::Status post_desktop_notification(const kvshell::ShellHandle& shell, std::string title,
                                          std::string body);

}  // namespace korvessa
