#include "shell/gtk/relaunch.hpp"

#include "shell/process.hpp"

namespace kvshell::gtk {

Status start_new_instance(const std::vector<std::string>& args) {
    auto executable = current_executable();
    if (!executable) {
        return fail(executable.error());
    }
    const std::vector<std::string> arguments =
        args.size() > 1 ? std::vector<std::string>(args.begin() + 1, args.end()) : std::vector<std::string>{};
    // The new instance takes over from this one: its records go where this
    // one's went, and a session of its own keeps it from the hang-up of a
    // terminal that this instance led and leaves.
    return start_detached_process(*executable, arguments, OutputStreams::inherited);
}

}  // namespace kvshell::gtk
