#include "shell/process_exit.hpp"

#include <cstdio>
#include <string>

#include "shell/process.hpp"

namespace kvshell {

void fail_fatally(std::string_view message) {
    // One write, so that the report does not mix with log lines of other threads.
    const std::string line = std::string(message) + "\n";
    std::fputs(line.c_str(), stderr);
    end_process_now(fatal_exit_code);
}

void exit_application(const ShellHandle& shell) {
    shell.exit();
}

}  // namespace kvshell
