// Starts the program's shell, but its setup hook waits for the file named by
// KORVESSA_E2E_INJECT_FLAG before it puts the page scripts in. The page the
// test drives has then finished loading, so it is the document that the set-up
// injection reaches (in the program itself the site's page is still on its way
// when set-up runs). With KORVESSA_E2E_WATCHER_FLAG set, each of the watcher's
// cycles also waits for that file, so that a test can click the set-up document
// before any cycle, however busy the machine.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "desktop/page_hook_watcher.hpp"
#include "desktop/page_injection.hpp"
#include "desktop/program_shell.hpp"
#include "desktop/window_events.hpp"
#include "program_support/program_support.hpp"

namespace {

void wait_for(const std::filesystem::path& flag) {
    while (!std::filesystem::exists(flag)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

korvessa::WatcherLauncher watcher_launcher(const char* flag) {
    if (flag == nullptr || *flag == '\0') {
        return korvessa::launch_detached_watcher;
    }
    return [flag = std::filesystem::path(flag)](kvshell::Window window) {
        korvessa::spawn_detached_thread([window = std::move(window), flag]() mutable {
            korvessa::page_hook_watcher(std::move(window),
                                        {.sleep = [flag](std::chrono::milliseconds period) {
                                            std::this_thread::sleep_for(period);
                                            wait_for(flag);
                                        }});
        });
    };
}

}  // namespace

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
        .setup([flag = std::filesystem::path(flag),
                launch_watcher = watcher_launcher(std::getenv("KORVESSA_E2E_WATCHER_FLAG"))](
                   kvshell::App& app) -> kvshell::Status {
            std::thread([flag, launch_watcher, shell = app.handle()]() mutable {
                wait_for(flag);
                inject_page_scripts(shell, launch_watcher);
            }).detach();
            return {};
        })
        .on_window_event(handle_window_event);
    run_program_shell(std::move(builder), std::move(*context));
}
