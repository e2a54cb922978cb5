// Starts the program's shell, but its setup hook waits for the file named by
// KORVESSA_E2E_INJECT_FLAG before it puts the page scripts in. The page the
// test drives has then finished loading, so it is the document that the set-up
// injection reaches (in the program itself the site's page is still on its way
// when set-up runs).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "desktop/page_injection.hpp"
#include "desktop/program_shell.hpp"
#include "desktop/window_events.hpp"
#include "program_support/program_support.hpp"

int main() {
    using namespace korvessa;
    const char* flag = std::getenv("KORVESSA_E2E_INJECT_FLAG");
    if (flag == nullptr || *flag == '\0') {
        std::fputs("KORVESSA_E2E_INJECT_FLAG is not set\n", stderr);
        return testing::test_program_fault;
    }
    auto context = testing::start_test_program();
    if (!context) {
        return testing::test_program_fault;
    }

    auto builder = builder_with_program_plugins();
    builder
        .setup([flag = std::filesystem::path(flag)](kvshell::App& app) -> kvshell::Status {
            std::thread([flag, shell = app.handle()]() mutable {
                while (!std::filesystem::exists(flag)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                inject_page_scripts(shell);
            }).detach();
            return {};
        })
        .on_window_event(handle_window_event);
    run_program_shell(std::move(builder), std::move(*context));
}
