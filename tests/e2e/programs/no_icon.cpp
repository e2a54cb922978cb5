// Starts the program as it normally starts, but with a context that holds no
// default window icon, which the setup hook must refuse.
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "context/app_context.hpp"
#include "context/asset_table.hpp"
#include "desktop/setup.hpp"
#include "desktop/window_events.hpp"
#include "shell/builder.hpp"
#include "support/log.hpp"
#include "updates/dispatch.hpp"

int main() {
    (void)korvessa::log::install_logger_from_environment();
    auto context = korvessa::build_app_context(korvessa::build_asset_table());
    if (!context) {
        std::fputs("the test program could not build its context\n", stderr);
        return 2;
    }
    context->default_window_icon.reset();

    kvshell::Builder builder;
    builder.plugin(kvshell::plugins::shell())
        .plugin(kvshell::plugins::dialog())
        .plugin(kvshell::plugins::notification())
        .plugin(kvshell::plugins::updater());
    builder.invoke_handler(korvessa::dispatch_page_command)
        .setup(korvessa::setup_app)
        .on_window_event(korvessa::handle_window_event);
    auto ran = std::move(builder).run(std::move(*context));
    if (!ran) {
        std::fputs(fmt::format("error while running korvessa desktop application: {}\n", ran.error()).c_str(),
                   stderr);
        return 101;
    }
    return *ran;
}
