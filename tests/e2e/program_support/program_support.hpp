// What the end-to-end test programs share: they start the shell as the program
// does, each with one thing changed.
#pragma once

#include <optional>

#include "context/app_context.hpp"
#include "shell/builder.hpp"

namespace korvessa::testing {

// Installs the logger and builds the program's context; nothing (reported on
// standard error) when the context cannot be built.
std::optional<AppContext> start_test_program();

// A builder with the program's four plug-ins, in the program's order.
kvshell::Builder builder_with_plugins();

// Runs the shell; a shell that cannot be built ends the way the program ends.
int run_shell(kvshell::Builder builder, AppContext context);

// Exit code of a test program that could not set itself up.
inline constexpr int test_program_fault = 2;

}  // namespace korvessa::testing
