#include "shell/gtk/relaunch.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cstring>

#include "shell/process.hpp"

extern char** environ;

namespace kvshell::gtk {

Status start_new_instance(const std::vector<std::string>& args) {
    auto executable = current_executable();
    if (!executable) {
        return fail(executable.error());
    }
    std::vector<std::string> argv_text{executable->string()};
    if (args.size() > 1) {
        argv_text.insert(argv_text.end(), args.begin() + 1, args.end());
    }
    std::vector<char*> argv;
    for (auto& arg : argv_text) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (const int error =
            posix_spawn(&child, argv_text.front().c_str(), nullptr, nullptr, argv.data(), environ);
        error != 0) {
        return fail(std::strerror(error));
    }
    return {};
}

}  // namespace kvshell::gtk
