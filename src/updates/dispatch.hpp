// The program's page-command dispatcher: `quit_app`, `check_for_updates` and `install_update`.
#pragma once

#include "shell/ipc/page_call.hpp"

namespace korvessa {

// Runs on the event-loop thread and never blocks: `quit_app` is answered at once, the
// other two move the call into a detached task that answers when it is done. Names are
// matched byte for byte; any other is declined (returns false) and left for the shell
// to answer.
bool dispatch_page_command(kvshell::PageCall& call);

}  // namespace korvessa
