#include "program_support/program_support.hpp"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "context/asset_table.hpp"
#include "shell/process_exit.hpp"
#include "support/log.hpp"
#include "updates/update_check.hpp"

namespace korvessa::testing {

std::optional<AppContext> start_test_program() {
    (void)log::install_logger_from_environment();
    auto context = build_app_context(build_asset_table());
    if (!context) {
        std::fputs(fmt::format("the test program could not build its context: {}\n", context.error()).c_str(),
                   stderr);
        return std::nullopt;
    }
    return std::move(*context);
}

bool page_commands_stand_in(kvshell::PageCall& call) {
    if (call.command == "quit_app") {
        KV_INFO("用户主动退出");
        kvshell::exit_application(call.window.shell());
        call.reply.resolve(nullptr);
        return true;
    }
    if (call.command == "check_for_updates") {
        auto shell = call.window.shell();
        shell.spawn([shell, reply = call.reply] {
            const auto outcome = run_update_check(shell);
            if (const auto* newer = std::get_if<bool>(&outcome.value)) {
                reply.resolve(*newer);
            } else {
                reply.reject(std::get<std::string>(outcome.value));
            }
        });
        return true;
    }
    return false;
}

}  // namespace korvessa::testing
