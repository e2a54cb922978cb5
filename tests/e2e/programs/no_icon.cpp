// Starts the program as it normally starts, but with a context that holds no
// default window icon, which the setup hook must refuse.
#include <utility>

#include "desktop/program_shell.hpp"
#include "desktop/setup.hpp"
#include "desktop/window_events.hpp"
#include "program_support/program_support.hpp"
#include "updates/dispatch.hpp"

int main() {
    using namespace korvessa;
    auto context = testing::start_test_program();
    if (!context) {
        return testing::test_program_fault;
    }
    context->default_window_icon.reset();

    auto builder = builder_with_program_plugins();
    builder.invoke_handler(dispatch_page_command).setup(setup_app).on_window_event(handle_window_event);
    run_program_shell(std::move(builder), std::move(*context));
}
