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

// Where a started program's standard output and error lead. Its standard
// input is always /dev/null.
enum class OutputStreams {
    discarded,  // /dev/null
    inherited,  // this process's own (a restarted instance logs where this one did)
};

// Starts `program` with `arguments` (argv after the program's own) and the
// current environment, in a session of its own, with default signal handling,
// no blocked signals and no descriptor of this process but the standard
// streams, and does not wait for it. A program without a folder is looked up on
// PATH. Fails with the operating system's message.
Status start_detached_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              OutputStreams output = OutputStreams::discarded);

// Ends the process at once with `code` once the standard streams are flushed:
// no exit handlers and no libraries' exit-time clean-up, which would run while
// other threads (tasks in the middle of a transfer) are still inside them.
[[noreturn]] void end_process_now(int code);

}  // namespace kvshell
