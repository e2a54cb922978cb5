// Starts the shell as the program does, but with an updater endpoint that is
// plain http, which the shell must refuse before any window exists.
#include <utility>

#include "desktop/program_shell.hpp"
#include "desktop/setup.hpp"
#include "desktop/window_events.hpp"
#include "program_support/program_support.hpp"

int main() {
    using namespace korvessa;
    auto context = testing::start_test_program();
    if (!context) {
        return testing::test_program_fault;
    }
    context->config.plugins["updater"]["endpoints"] = {"http://127.71.83.1/desktop/updates/latest.json"};

    auto builder = builder_with_program_plugins();
    builder.setup(setup_app).on_window_event(handle_window_event);
    run_program_shell(std::move(builder), std::move(*context));
}
