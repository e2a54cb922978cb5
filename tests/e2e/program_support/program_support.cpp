#include "program_support/program_support.hpp"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "context/asset_table.hpp"
#include "support/log.hpp"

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

kvshell::Builder builder_with_plugins() {
    kvshell::Builder builder;
    builder.plugin(kvshell::plugins::shell())
        .plugin(kvshell::plugins::dialog())
        .plugin(kvshell::plugins::notification())
        .plugin(kvshell::plugins::updater());
    return builder;
}

int run_shell(kvshell::Builder builder, AppContext context) {
    auto ran = std::move(builder).run(std::move(context));
    if (!ran) {
        std::fputs(fmt::format("error while running korvessa desktop application: {}\n", ran.error()).c_str(),
                   stderr);
        return 101;
    }
    return *ran;
}

}  // namespace korvessa::testing
