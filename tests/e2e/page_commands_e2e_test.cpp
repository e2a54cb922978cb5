// Page commands in the real web engine: pages of the loopback site (and, with
// the test programs, the shell's local pages) call commands through the bridge
// and report to the site how each call settled.
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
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
const std::string manifest_path = "/desktop/updates/latest.json";

std::string read_page_file(const std::string& name) {
    std::ifstream in(std::string(KORVESSA_SOURCE_DIR) + "/tests/e2e/pages/" + name);
    if (!in) {
        throw std::runtime_error("missing test page " + name);
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string page_with(const std::string& script, const std::string& body = "") {
    return fmt::format(
        R"(<!doctype html><html><head><meta charset="utf-8"><script src="/commands.js"></script>)"
        R"(</head><body>{}<script>{}</script></body></html>)",
        body, script);
}

json rejected(const std::string& command, const std::string& text) {
    return {{"cmd", command}, {"rejected", text}};
}

// Drops what varies from run to run (how long a call took).
json settled(json results) {
    for (auto& result : results) {
        result.erase("ms");
    }
    return results;
}

// One desktop, the site and one program showing the site's /index.html.
class CommandSession {
public:
    CommandSession(const std::string& index_page, std::filesystem::path executable = KORVESSA_E2E_PROGRAM)
        : desktop_(DesktopSessionOptions{.notification_service = true}) {
        site_.serve("/index.html", index_page);
        site_.serve("/commands.js", read_page_file("commands.js"), "text/javascript; charset=utf-8");
        site_.server().Post(
            "/report", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
        site_.start();
        program_.emplace(
            ProgramOptions{.executable = std::move(executable), .environment = desktop_.environment()});
    }
    CommandSession(const CommandSession&) = delete;
    CommandSession& operator=(const CommandSession&) = delete;

    ProgramProcess& program() { return *program_; }
    TestSite& site() { return site_; }
    DesktopSession& desktop() { return desktop_; }

    json wait_for_report(const std::string& kind, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            for (const auto& request : site_.requests()) {
                if (request.method == "POST" && request.path == "/report") {
                    auto report = json::parse(request.body);
                    if (report.value("kind", "") == kind) {
                        return report;
                    }
                }
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        throw std::runtime_error("no report " + kind);
    }

    std::size_t requests_for(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : site_.requests()) {
            count += request.path == path ? 1u : 0u;
        }
        return count;
    }

private:
    DesktopSession desktop_;
    TestSite site_;
    std::optional<ProgramProcess> program_;
};

std::size_t count_messages(const ProgramProcess& program, const std::string& message) {
    const auto messages = log_messages(program.stderr_lines());
    return static_cast<std::size_t>(std::ranges::count(messages, message));
}

TEST(SitePageCommands, EveryCallIsRefusedByTheAccessRuleAndNothingRuns) {
    const std::string script = R"(
      korvessaCommands.inTurn(['quit_app', 'check_for_updates', 'install_update', 'plugin:updater|check'])
        .then(function (results) {
          var confirmed = window.confirm('继续吗？');
          return fetch('ipc://localhost/quit_app', {
            method: 'POST', body: '{}',
            headers: { 'Content-Type': 'application/json', 'Kvshell-Callback': '1', 'Kvshell-Error': '2',
                       'Kvshell-Invoke-Key': 'not-the-key' }
          }).then(function (response) { return 'answered ' + response.status; },
                  function () { return 'no answer'; })
            .then(function (forged) {
              korvessaCommands.report({
                kind: 'calls', results: results, forged: forged,
                alertReplaced: String(window.alert).indexOf('[native code]') < 0,
                confirmGivesPromise: confirmed instanceof Promise,
                permission: Notification.permission,
                publicApi: typeof window.__KVSHELL__
              });
            });
        });)";
    CommandSession session(page_with(script));
    const auto report = session.wait_for_report("calls", 60s);
    EXPECT_EQ(
        settled(report.at("results")),
        json::array({rejected("quit_app", "Command quit_app not allowed by ACL"),
                     rejected("check_for_updates", "Command check_for_updates not allowed by ACL"),
                     rejected("install_update", "Command install_update not allowed by ACL"),
                     rejected("plugin:updater|check", "Command plugin:updater|check not allowed by ACL")}));
    EXPECT_EQ(report.at("forged"), "no answer");
    EXPECT_EQ(report.at("alertReplaced"), true);
    EXPECT_EQ(report.at("confirmGivesPromise"), true);
    EXPECT_EQ(report.at("permission"), "denied");
    EXPECT_EQ(report.at("publicApi"), "undefined");

    EXPECT_EQ(session.requests_for(manifest_path), 0u) << "no update check ran for the page";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(session.program().running());
    EXPECT_EQ(count_messages(session.program(), "用户主动退出"), 0u);
}

}  // namespace
}  // namespace korvessa::testing
