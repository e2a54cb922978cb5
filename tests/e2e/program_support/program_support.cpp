/*
 * Builds the context the end-to-end programs start from, and makes a setup hook that keeps
 * re-running a script in the main window.
 */
#include "program_support/program_support.hpp"

#include <cstdio>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "context/asset_table.hpp"
#include "desktop/main_window.hpp"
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

kvshell::SetupHook evaluate_in_main_window_every(std::string script, std::chrono::milliseconds interval) {
    return [script = std::move(script), interval](kvshell::App& app) -> kvshell::Status {
        // The thread keeps only copies and the shell handle, never `app`, since it is detached and
        // loops until the process ends.
        std::thread([script, interval, shell = app.handle()] {
            while (true) {
                // With no main window yet, this cycle is skipped and retried after `interval`.
                if (auto window = find_main_window(shell)) {
                    (void)window->eval(script);
                }
                std::this_thread::sleep_for(interval);
            }
        }).detach();
        return {};
    };
}

}  // namespace korvessa::testing
