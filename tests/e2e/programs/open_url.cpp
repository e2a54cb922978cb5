// Starts the program's shell with its plug-ins but without its setup hook, so
// nothing of the program's is put into pages, and with its window on
// KORVESSA_E2E_WINDOW_URL: the embedded tab-strip page
// (kvshell://localhost/index.html, which the program itself never opens) or a
// test page; with KORVESSA_E2E_NO_ASSETS set, the shell has an empty asset
// table. Twice a second a tab-strip page is asked to write what it shows to the
// console, for the test to read back, and a plain-text page its text.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "context/asset_table.hpp"
#include "desktop/program_shell.hpp"
#include "desktop/window_events.hpp"
#include "program_support/program_support.hpp"

namespace {

// What the page shows, and how the origin answers three of the page's own requests.
constexpr const char* report_script = R"js(
if (typeof tabs !== "undefined" && typeof nextTabId !== "undefined") {
  if (!window.fetched) {
    window.fetched = {};
    for (const path of ["/preload.js", "/preload", "/a/b/"]) {
      fetch(path).then(async (answer) => {
        const text = await answer.text();
        fetched[path] = { status: answer.status, type: answer.headers.get("content-type"), start: text.slice(0, 15) };
      }).catch((error) => { fetched[path] = { error: String(error) }; });
    }
  }
  console.log("TAB PAGE " + JSON.stringify({
    tabs: tabs.length, nextTabId, status: statusText.textContent,
    dot: getComputedStyle(statusDot).backgroundColor,
    api: document.getElementById("apiBase").textContent,
    version: document.getElementById("versionInfo").textContent,
    bridge: "__KVSHELL_INTERNALS__" in window, title: document.title, url: location.href, fetched,
  }));
} else if (document.contentType === "text/plain") {
  console.log("PLAIN PAGE " + JSON.stringify(document.body.innerText));
})js";

}  // namespace

int main() {
    using namespace korvessa;
    const char* url = std::getenv("KORVESSA_E2E_WINDOW_URL");
    if (url == nullptr || *url == '\0') {
        std::fputs("KORVESSA_E2E_WINDOW_URL is not set\n", stderr);
        return testing::test_program_fault;
    }
    auto context = testing::start_test_program();
    if (!context) {
        return testing::test_program_fault;
    }
    if (std::getenv("KORVESSA_E2E_NO_ASSETS") != nullptr) {
        context->assets = std::make_shared<const AssetTable>();
    }
    for (auto& window : context->config.windows) {
        window.url = url;
    }

    auto builder = builder_with_program_plugins();
    builder.setup(testing::evaluate_in_main_window_every(report_script, std::chrono::milliseconds(500)))
        .on_window_event(handle_window_event);
    run_program_shell(std::move(builder), std::move(*context));
}
