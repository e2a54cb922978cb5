// Starts the program's shell, with the program's dispatcher, and its window on a
// page of the local asset origin (KORVESSA_E2E_LOCAL_URL, by default the
// tab-strip page), which the program itself never opens. Every 300 ms the script
// in KORVESSA_E2E_PAGE_SCRIPT is evaluated in the window's current document: the
// script runs its case once per document.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "desktop/main_window.hpp"
#include "desktop/program_shell.hpp"
#include "desktop/window_events.hpp"
#include "program_support/program_support.hpp"
#include "updates/dispatch.hpp"

int main() {
    using namespace korvessa;
    const char* script = std::getenv("KORVESSA_E2E_PAGE_SCRIPT");
    if (script == nullptr || *script == '\0') {
        std::fputs("KORVESSA_E2E_PAGE_SCRIPT is not set\n", stderr);
        return testing::test_program_fault;
    }
    auto context = testing::start_test_program();
    if (!context) {
        return testing::test_program_fault;
    }
    const char* url = std::getenv("KORVESSA_E2E_LOCAL_URL");
    for (auto& window : context->config.windows) {
        window.url = url != nullptr && *url != '\0' ? url : "kvshell://localhost/index.html";
    }

    auto builder = builder_with_program_plugins();
    builder.invoke_handler(dispatch_page_command)
        .setup([script = std::string(script)](kvshell::App& app) -> kvshell::Status {
            std::thread([script, shell = app.handle()] {
                while (true) {
                    if (auto window = find_main_window(shell)) {
                        (void)window->eval(script);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                }
            }).detach();
            return {};
        })
        .on_window_event(handle_window_event);
    run_program_shell(std::move(builder), std::move(*context));
}
