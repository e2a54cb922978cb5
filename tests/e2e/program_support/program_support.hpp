// What the end-to-end test programs share: they start the shell as the program
// does (desktop/program_shell.hpp), each with one thing changed.
#pragma once

#include <optional>

#include "context/app_context.hpp"
#include "shell/ipc/page_call.hpp"

namespace korvessa::testing {

// Installs the logger and builds the program's context; nothing (reported on
// standard error) when the context cannot be built.
std::optional<AppContext> start_test_program();

// The program's three page commands as its dispatcher answers them, on the real
// update check and exit. Stands in for dispatch_page_command while that declines
// every call, so that the shell's side of the road can be driven end to end.
bool page_commands_stand_in(kvshell::PageCall& call);

// Exit code of a test program that could not set itself up.
inline constexpr int test_program_fault = 2;

}  // namespace korvessa::testing
