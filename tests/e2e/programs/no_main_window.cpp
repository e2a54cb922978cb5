// Starts the program's shell and setup hook with its one window labelled
// "side" instead of "main", so that set-up finds no main window.
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "context/app_context.hpp"
#include "context/asset_table.hpp"
#include "desktop/setup.hpp"
#include "desktop/window_events.hpp"
#include "shell/builder.hpp"
#include "support/log.hpp"

int main() {
    (void)korvessa::log::install_logger_from_environment();
    auto context = korvessa::build_app_context(korvessa::build_asset_table());
    if (!context) {
        std::fputs("the test program could not build its context\n", stderr);
        return 2;
    }
    for (auto& window : context->config.windows) {
        window.label = "side";
    }

    kvshell::Builder builder;
    builder.plugin(kvshell::plugins::shell())
        .plugin(kvshell::plugins::dialog())
        .plugin(kvshell::plugins::notification())
        .plugin(kvshell::plugins::updater());
    builder.setup(korvessa::setup_app).on_window_event(korvessa::handle_window_event);
    auto ran = std::move(builder).run(std::move(*context));
    if (!ran) {
        std::fputs(fmt::format("error while running korvessa desktop application: {}\n", ran.error()).c_str(),
                   stderr);
        return 101;
    }
    return *ran;
}
