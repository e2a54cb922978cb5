// The program's page-command dispatcher.
#pragma once

#include "shell/ipc/page_call.hpp"

namespace korvessa {

// Returns whether the command is one of the program's own.
bool dispatch_page_command(kvshell::PageCall& call);

}  // namespace korvessa
