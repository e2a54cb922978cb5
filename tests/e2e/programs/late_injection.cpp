// Starts the program's shell, but its setup hook waits for the file named by
// KORVESSA_E2E_INJECT_FLAG before it puts the page scripts in. The page the
// test drives has then finished loading, so it is the document that the set-up
// injection reaches (in the program itself the site's page is still on its way
// when set-up runs).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "context/app_context.hpp"
#include "context/asset_table.hpp"
#include "desktop/page_injection.hpp"
#include "desktop/window_events.hpp"
#include "shell/builder.hpp"
#include "support/log.hpp"

int main() {
    (void)korvessa::log::install_logger_from_environment();
    const char* flag = std::getenv("KORVESSA_E2E_INJECT_FLAG");
    if (flag == nullptr || *flag == '\0') {
        std::fputs("KORVESSA_E2E_INJECT_FLAG is not set\n", stderr);
        return 2;
    }
    auto context = korvessa::build_app_context(korvessa::build_asset_table());
    if (!context) {
        std::fputs("the test program could not build its context\n", stderr);
        return 2;
    }

    kvshell::Builder builder;
    builder.plugin(kvshell::plugins::shell())
        .plugin(kvshell::plugins::dialog())
        .plugin(kvshell::plugins::notification())
        .plugin(kvshell::plugins::updater());
    builder
        .setup([flag = std::filesystem::path(flag)](kvshell::App& app) -> kvshell::Status {
            std::thread([flag, shell = app.handle()]() mutable {
                while (!std::filesystem::exists(flag)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                korvessa::inject_page_scripts(shell);
            }).detach();
            return {};
        })
        .on_window_event(korvessa::handle_window_event);
    auto ran = std::move(builder).run(std::move(*context));
    if (!ran) {
        std::fputs(fmt::format("error while running korvessa desktop application: {}\n", ran.error()).c_str(),
                   stderr);
        return 101;
    }
    return *ran;
}
