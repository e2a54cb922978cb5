// The shell's local origin (kvshell://localhost) in the real web engine: pages
// of the site can neither open it, frame it nor fetch from it, however they
// try, while the shell's own pages, loaded directly, still reach all of it.
// Pages write what they see to the console, which the test reads back.
#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness/desktop_session.hpp"
#include "harness/program_process.hpp"
#include "harness/test_site.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string origin = KORVESSA_TEST_ORIGIN;
constexpr auto timeout = 60s;
const std::string report_marker = "KORVESSA REPORT ";
// What the engine writes when it refuses a page a URL of a local scheme.
const std::string refusal_marker = "Not allowed to load local resource: kvshell://localhost/";

// Every half second the page reports where it is, what its frame shows (its
// address while readable: a document of another origin is not; the engine
// makes no frame at all for a source it refuses outright) and how its fetch
// settled.
std::string site_page(const std::string& body, const std::string& script) {
    return fmt::format(R"(<!doctype html><html><head><meta charset="utf-8"><title>site</title></head>
<body>{}<script>
window.fetched = 'none';
function frameShows() {{
  var frame = document.querySelector('iframe');
  if (!frame) {{ return 'no frame'; }}
  if (!frame.contentWindow) {{ return 'not created'; }}
  try {{ return frame.contentDocument ? frame.contentDocument.URL : 'unreadable'; }}
  catch (error) {{ return 'unreadable'; }}
}}
function fetchLocal(url) {{
  window.fetched = 'pending';
  fetch(url).then(function (answer) {{ window.fetched = 'answered ' + answer.status; }},
                  function () {{ window.fetched = 'refused'; }});
}}
setInterval(function () {{
  console.log('{}' + JSON.stringify({{ href: location.href, frame: frameShows(), fetched: window.fetched }}));
}}, 500);
{}
</script></body></html>)",
                       body, report_marker, script);
}

std::optional<json> report_in(const std::string& line) {
    const auto at = line.find(report_marker);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return json::parse(line.substr(at + report_marker.size()));
}

// The first line at or after `from` that contains `text`, waited for.
std::size_t wait_for_line(const ProgramProcess& program, const std::string& text, std::size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        const auto lines = program.stderr_lines();
        for (auto at = from; at < lines.size(); ++at) {
            if (lines[at].find(text) != std::string::npos) {
                return at;
            }
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    throw std::runtime_error("no line with " + text);
}

// The first settled report at or after line `from`: its fetch, if any, has ended.
json wait_for_settled_report(const ProgramProcess& program, std::size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        const auto lines = program.stderr_lines();
        for (auto at = from; at < lines.size(); ++at) {
            if (auto report = report_in(lines[at]); report && report->at("fetched") != "pending") {
                return *report;
            }
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    throw std::runtime_error("no settled report");
}

// Lines that show a request reaching the local scheme, or a document of it running.
std::vector<std::string> local_traces(const ProgramProcess& program) {
    std::vector<std::string> traces;
    for (const auto& line : program.stderr_lines()) {
        if (line.find("] Asset `") != std::string::npos || line.starts_with("kvshell://") ||
            line.find("create_tab") != std::string::npos) {
            traces.push_back(line);
        }
    }
    return traces;
}

struct SiteCase {
    std::string name;
    std::string body;
    std::string script;
    // The path the engine names when it refuses.
    std::string refused_path;
    std::string frame;
    std::string fetched;
};

void PrintTo(const SiteCase& row, std::ostream* out) {
    *out << row.name;
}

class SitePageReachingTheLocalOrigin : public ::testing::TestWithParam<SiteCase> {};

TEST_P(SitePageReachingTheLocalOrigin, IsRefusedAndStaysWhereItIs) {
    const auto& row = GetParam();
    DesktopSession desktop;
    TestSite site;
    site.serve("/index.html", site_page(row.body, row.script));
    site.server().Get("/to-local/(.*)", [](const httplib::Request& request, httplib::Response& response) {
        response.set_redirect("kvshell://localhost/" + request.matches[1].str());
    });
    site.start();
    auto environment = desktop.environment();
    // The local scheme logs each request it resolves to its fallback page.
    environment["KORVESSA_LOG"] = "info,kvshell=debug";
    ProgramProcess program({.environment = environment});

    const auto refused = wait_for_line(program, refusal_marker + row.refused_path, 0);
    const auto report = wait_for_settled_report(program, refused + 1);
    EXPECT_EQ(report,
              (json{{"href", origin + "/index.html"}, {"frame", row.frame}, {"fetched", row.fetched}}));
    EXPECT_EQ(local_traces(program), std::vector<std::string>{}) << "the local scheme was reached";
    EXPECT_TRUE(program.running());
    program.terminate();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SitePageReachingTheLocalOrigin,
    ::testing::Values(
        SiteCase{"LocationAssignment", "", "location.href = 'kvshell://localhost/nothing-here';",
                 "nothing-here", "no frame", "none"},
        SiteCase{"LinkClick", R"(<a id="link" href="kvshell://localhost/nothing-here">local</a>)",
                 "document.getElementById('link').click();", "nothing-here", "no frame", "none"},
        SiteCase{"ServerRedirect", "", "location.href = '/to-local/nothing-here';", "nothing-here",
                 "no frame", "none"},
        SiteCase{"Frame", R"(<iframe src="kvshell://localhost/frame-here"></iframe>)", "", "frame-here",
                 "not created", "none"},
        SiteCase{"FrameThroughARedirect", R"(<iframe src="/to-local/frame-here"></iframe>)", "", "frame-here",
                 "about:blank", "none"},
        SiteCase{"Fetch", "", "fetchLocal('kvshell://localhost/fetch-here');", "fetch-here", "no frame",
                 "refused"},
        SiteCase{"FetchThroughARedirect", "", "fetchLocal('/to-local/fetch-here');", "fetch-here", "no frame",
                 "refused"}),
    [](const auto& test_case) { return test_case.param.name; });

// Evaluated again and again in the window's current document: the local page
// frames and fetches addresses of its own origin and, once both have loaded,
// reports what it saw and moves on to another of them, which reports itself.
constexpr const char* local_page_script = R"js((function () {
  if (location.protocol !== 'kvshell:' || document.readyState !== 'complete' || window.korvessaReported) {
    return;
  }
  function report(fields) {
    window.korvessaReported = true;
    console.log('KORVESSA REPORT ' + JSON.stringify(fields));
  }
  if (location.pathname !== '/index.html') {
    report({ href: location.href });
    return;
  }
  if (!window.korvessaFrame) {
    window.korvessaFetched = 'pending';
    fetch('kvshell://localhost/fetch-here').then(
      function (answer) { window.korvessaFetched = 'answered ' + answer.status; },
      function () { window.korvessaFetched = 'refused'; });
    window.korvessaFrame = document.createElement('iframe');
    window.korvessaFrame.src = 'kvshell://localhost/frame-here';
    document.body.appendChild(window.korvessaFrame);
    return;
  }
  var framed = window.korvessaFrame.contentDocument;
  if (window.korvessaFetched === 'pending' ||
      (framed && (framed.URL === 'about:blank' || framed.readyState !== 'complete'))) {
    return;
  }
  report({ href: location.href, frame: framed ? framed.URL : 'unreadable', fetched: window.korvessaFetched });
  location.href = 'kvshell://localhost/nothing-here';
})();)js";

TEST(LocalPageLoadedDirectly, FramesFetchesAndOpensItsOwnOrigin) {
    DesktopSession desktop;
    auto environment = desktop.environment();
    environment["KORVESSA_LOG"] = "info,kvshell=debug";
    environment["KORVESSA_E2E_PAGE_SCRIPT"] = local_page_script;
    ProgramProcess program(
        {.executable = KORVESSA_E2E_LOCAL_COMMANDS_PROGRAM, .environment = std::move(environment)});

    const auto first = wait_for_line(program, report_marker, 0);
    EXPECT_EQ(report_in(program.stderr_lines()[first]), (json{{"href", "kvshell://localhost/index.html"},
                                                              {"frame", "kvshell://localhost/frame-here"},
                                                              {"fetched", "answered 200"}}));
    const auto second = wait_for_line(program, report_marker, first + 1);
    EXPECT_EQ(report_in(program.stderr_lines()[second]),
              (json{{"href", "kvshell://localhost/nothing-here"}}));
    const auto traces = local_traces(program);
    for (const char* path : {"frame-here", "fetch-here", "nothing-here"}) {
        const auto record = fmt::format("Asset `{}` not found; fallback to index.html", path);
        EXPECT_TRUE(std::ranges::any_of(traces, [&](const std::string& line) {
            return line.find(record) != std::string::npos;
        })) << path;
    }
    program.terminate();
}

}  // namespace
}  // namespace korvessa::testing
