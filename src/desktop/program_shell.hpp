// The shell as the program assembles and runs it.
#pragma once

#include "context/app_context.hpp"
#include "shell/builder.hpp"

namespace korvessa {

// A builder with the program's plug-ins in their order: shell, dialog,
// notification, updater.
kvshell::Builder builder_with_program_plugins();

// Runs the shell and ends the process with its exit code; a shell that cannot
// be built is a fatal error ("error while running korvessa desktop application: …").
[[noreturn]] void run_program_shell(kvshell::Builder builder, AppContext context);

}  // namespace korvessa
