// What the end-to-end test programs share: they start the shell as the program
// does (desktop/program_shell.hpp), each with one thing changed.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "context/app_context.hpp"
#include "shell/builder.hpp"

namespace korvessa::testing {

// Installs the logger and builds the program's context; nothing (reported on
// standard error) when the context cannot be built.
std::optional<AppContext> start_test_program();

// A setup hook that evaluates `script` in window main's current document every
// `interval`, from a detached thread, for as long as the program runs.
kvshell::SetupHook evaluate_in_main_window_every(std::string script, std::chrono::milliseconds interval);

// Exit code of a test program that could not set itself up.
inline constexpr int test_program_fault = 2;

}  // namespace korvessa::testing
