/*
 * Assembles the builder with the program's four plug-ins and runs it; a failed run becomes a fatal
 * error, a finished one an immediate process end with the shell's exit code.
 */
#include "desktop/program_shell.hpp"

#include <utility>

#include <fmt/format.h>

#include "shell/plugin.hpp"
#include "shell/process.hpp"
#include "shell/process_exit.hpp"

namespace korvessa {

kvshell::Builder builder_with_program_plugins() {
    kvshell::Builder builder;
    builder.plugin(kvshell::plugins::shell())
        .plugin(kvshell::plugins::dialog())
        .plugin(kvshell::plugins::notification())
        .plugin(kvshell::plugins::updater());
    return builder;
}

void run_program_shell(kvshell::Builder builder, AppContext context) {
    // The builder is consumed here; on success ran holds the exit code.
    auto ran = std::move(builder).run(std::move(context));
    if (!ran) {
        kvshell::fail_fatally(
            fmt::format("error while running korvessa desktop application: {}", ran.error()));
    }
    // Tasks may still be inside a transfer: the process ends without exit handlers.
    kvshell::end_process_now(*ran);
}

}  // namespace korvessa
