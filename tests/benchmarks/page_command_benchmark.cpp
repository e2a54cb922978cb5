// Round trips of page commands from a local page: 2,000 sequential invokes of a
// name the dispatcher declines (the whole road of a call, the command body
// aside) beside 2,000 fetches of kvshell://localhost/preload.js from the same
// page, one of each in turn. Prints median and 99th percentile of both and the
// ratio of the medians. The page's clock is coarse, so each sample is refined by
// spinning to the clock's next tick (see the page script).
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "harness/desktop_session.hpp"
#include "harness/program_process.hpp"

namespace {

using namespace std::chrono_literals;

// Runs inside the page. It does nothing until the page has loaded and the bridge is there, and
// korvessaCaseRan stops a second start. The first 100 pairs go to ignored as warm-up, then 2,000
// pairs alternate an invoke and a fetch. An invoke's rejection is caught so the chain goes on. As
// an example of the spin correction, 300 spins before the end tick and 1,000 over the following
// full 1 ms tick subtract 0.3 ms. Of 2,000 sorted samples, the median is index 1,000 and the p99
// is index 1,980.
constexpr const char* page_script = R"js(
(function () {
  if (document.readyState !== 'complete' || !window.__KVSHELL_INTERNALS__ || window.korvessaCaseRan) { return; }
  window.korvessaCaseRan = true;
  var rounds = 2000, warm = 100;
  var bridge = window.__KVSHELL_INTERNALS__;
  function invoke() { return bridge.invoke('benchmark_ping').then(null, function () {}); }
  function fetchAsset() {
    return fetch('kvshell://localhost/preload.js').then(function (response) { return response.text(); });
  }
  // The page's clock ticks coarsely (1 ms here). A sample starts right at a tick
  // and ends at the next tick after the step, less the time spent spinning
  // towards that tick; the spin rate is measured over the full tick after it.
  function nextTick() {
    var now = performance.now(), later, spins = 0;
    while ((later = performance.now()) === now) { spins++; }
    return { at: later, spins: spins };
  }
  function timed(step, into) {
    var started = nextTick().at;
    return step().then(function () {
      var end = nextTick(), full = nextTick();
      var spinMs = full.spins > 0 ? end.spins * (full.at - end.at) / full.spins : 0;
      into.push(end.at - started - spinMs);
    });
  }
  function figures(values) {
    values.sort(function (a, b) { return a - b; });
    return { median: values[Math.floor(values.length / 2)], p99: values[Math.floor(values.length * 0.99)] };
  }
  var invokes = [], fetches = [], ignored = [];
  var chain = Promise.resolve();
  for (var i = 0; i < warm + rounds; i++) {
    (function (counted) {
      chain = chain.then(function () { return timed(invoke, counted ? invokes : ignored); })
                   .then(function () { return timed(fetchAsset, counted ? fetches : ignored); });
    })(i >= warm);
  }
  chain.then(function () {
    console.log('KORVESSA REPORT ' + JSON.stringify({ kind: 'benchmark', invoke: figures(invokes),
                                                      fetch: figures(fetches) }));
  }, function (reason) { console.log('KORVESSA REPORT ' + JSON.stringify({ kind: 'failed', reason: String(reason) })); });
})();
)js";

}  // namespace

int main() {
    using namespace korvessa::testing;
    // Console lines reach stderr behind this prefix; the JSON report follows it.
    const std::string marker = "CONSOLE LOG KORVESSA REPORT ";
    DesktopSession desktop(DesktopSessionOptions{});
    auto environment = desktop.environment();
    environment["KORVESSA_E2E_PAGE_SCRIPT"] = page_script;
    environment["KORVESSA_LOG"] = "warn";
    ProgramProcess program(ProgramOptions{.executable = KORVESSA_E2E_LOCAL_COMMANDS_PROGRAM,
                                          .environment = std::move(environment)});
    // 300 s bounds the whole run of 2,100 invokes and 2,100 fetches, warm-up included.
    const auto found = program.wait_for_stderr(marker, 300s);
    if (!found) {
        std::fputs("the benchmark page did not report\n", stderr);
        return 1;
    }
    // found indexes the stderr line holding the marker.
    const auto line = program.stderr_lines().at(*found);
    // Text before the marker on that line is dropped; parse throws on a report that is not JSON.
    const auto report = nlohmann::json::parse(line.substr(line.find(marker) + marker.size()));
    // A rejected chain reports kind failed with its reason, which is printed whole here.
    if (report.at("kind") != "benchmark") {
        std::fputs(fmt::format("the benchmark failed: {}\n", report.dump()).c_str(), stderr);
        return 1;
    }
    // at() throws when a figure is missing; the JSON numbers convert to double.
    const double invoke_median = report.at("invoke").at("median");
    const double fetch_median = report.at("fetch").at("median");
    std::printf("page command round trip (2000 sequential invokes): median %.3f ms, p99 %.3f ms\n",
                invoke_median, report.at("invoke").at("p99").get<double>());
    std::printf("local asset fetch of /preload.js (2000, same page):  median %.3f ms, p99 %.3f ms\n",
                fetch_median, report.at("fetch").at("p99").get<double>());
    std::printf("ratio of medians (invoke / fetch): %.2f (goal: median under 1 ms, ratio at most 1.5)\n",
                fetch_median > 0 ? invoke_median / fetch_median : 0.0);
    // The figures are already printed, so the exit result within 10 s is ignored.
    program.terminate();
    (void)program.wait_for_exit(10s);
    return 0;
}
