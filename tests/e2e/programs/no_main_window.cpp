// Starts the program's shell and setup hook with its one window labelled
// "side" instead of "main", so that set-up finds no main window.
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
    for (auto& window : context->config.windows) {
        window.label = "side";
    }

    auto builder = builder_with_program_plugins();
    builder.setup(setup_app).on_window_event(handle_window_event);
    run_program_shell(std::move(builder), std::move(*context));
}
