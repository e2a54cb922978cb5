// Starts the program's shell with the page commands answered, its window on the
// local asset origin's tab-strip page (which the program itself never opens) or
// on KORVESSA_E2E_WINDOW_URL. Every 300 ms the script in KORVESSA_E2E_PAGE_SCRIPT
// (when set) is evaluated in the window's current document: the script runs its
// case once per document.
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "desktop/program_shell.hpp"
#include "desktop/window_events.hpp"
#include "program_support/program_support.hpp"
#include "updates/dispatch.hpp"

int main() {
    using namespace korvessa;
    const char* set_script = std::getenv("KORVESSA_E2E_PAGE_SCRIPT");
    const std::string script = set_script != nullptr ? set_script : "";
    auto context = testing::start_test_program();
    if (!context) {
        return testing::test_program_fault;
    }
    const char* url = std::getenv("KORVESSA_E2E_WINDOW_URL");
    for (auto& window : context->config.windows) {
        window.url = url != nullptr && *url != '\0' ? url : "kvshell://localhost/index.html";
    }

    auto builder = builder_with_program_plugins();
    builder.invoke_handler(dispatch_page_command)
        .setup(script.empty()
                   ? kvshell::SetupHook([](kvshell::App&) -> kvshell::Status { return {}; })
                   : testing::evaluate_in_main_window_every(script, std::chrono::milliseconds(300)))
        .on_window_event(handle_window_event);
    run_program_shell(std::move(builder), std::move(*context));
}
