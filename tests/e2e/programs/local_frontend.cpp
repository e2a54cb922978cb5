// Starts the program's shell with its window on the embedded tab-strip page,
// kvshell://localhost/index.html, which the program itself never opens. Twice a
// second the page is asked to write what it shows to the console, for the test
// to read back.
#include <chrono>
#include <thread>
#include <utility>

#include "desktop/main_window.hpp"
#include "desktop/program_shell.hpp"
#include "desktop/window_events.hpp"
#include "program_support/program_support.hpp"

namespace {

constexpr const char* report_script = R"js(
if (typeof tabs !== "undefined") {
  console.log("TAB PAGE " + JSON.stringify({
    tabs: tabs.length, nextTabId, status: statusText.textContent,
    dot: getComputedStyle(statusDot).backgroundColor,
    api: document.getElementById("apiBase").textContent,
    version: document.getElementById("versionInfo").textContent,
    bridge: "__KVSHELL_INTERNALS__" in window, title: document.title, url: location.href,
  }));
})js";

}  // namespace

int main() {
    using namespace korvessa;
    auto context = testing::start_test_program();
    if (!context) {
        return testing::test_program_fault;
    }
    for (auto& window : context->config.windows) {
        window.url = "kvshell://localhost/index.html";
    }

    auto builder = builder_with_program_plugins();
    builder
        .setup([](kvshell::App& app) -> kvshell::Status {
            std::thread([shell = app.handle()] {
                while (true) {
                    if (auto window = find_main_window(shell)) {
                        (void)window->eval(report_script);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                }
            }).detach();
            return {};
        })
        .on_window_event(handle_window_event);
    run_program_shell(std::move(builder), std::move(*context));
}
