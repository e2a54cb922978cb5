// Page commands in the real web engine: pages of the loopback site (and, with
// the test programs, the shell's local pages) call commands through the bridge
// and report to the site how each call settled.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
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
#include "harness/poll.hpp"
#include "harness/program_process.hpp"
#include "harness/program_texts.hpp"
#include "harness/test_pages.hpp"
#include "harness/test_site.hpp"
#include "harness/threads.hpp"
#include "harness/x_windows.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string origin = KORVESSA_TEST_ORIGIN;

// Builds a page that loads /commands.js in its head, so that `korvessaCommands` exists before the
// inline script runs. The body comes before the script, so the script can reach elements the body
// declares, such as a frame.
std::string page_with(const std::string& script, const std::string& body = "") {
    return fmt::format(
        R"(<!doctype html><html><head><meta charset="utf-8"><script src="/commands.js"></script>)"
        R"(</head><body>{}<script>{}</script></body></html>)",
        body, script);
}

// The form a call's report takes when its promise rejects. For example, rejected("quit_app",
// "Command quit_app not allowed by ACL") gives {"cmd":"quit_app","rejected":"Command quit_app not
// allowed by ACL"}, which tests compare against a report after `settled` has dropped its timing.
json rejected(const std::string& command, const std::string& text) {
    return {{"cmd", command}, {"rejected", text}};
}

// Drops what varies from run to run (how long a call took).
json settled(json results) {
    // `results` is taken by value, so the caller's report keeps its timings. Erasing a key an
    // object lacks is harmless, so results without "ms" pass through unchanged.
    for (auto& result : results) {
        result.erase("ms");
    }
    return results;
}

// What the shell's bridge and the test pages write to the console.
const std::string report_marker = "CONSOLE LOG KORVESSA REPORT ";
// Logged when an answer arrives for a callback whose document is gone; the reload test waits for
// it.
const std::string lost_answer_warning = "kvshell: dropped the answer for callback ";
// Tests read any line containing this as a sign that a call fell back to window messages;
// `expect_transport` and the update-check cases rely on it.
const std::string fallback_warning = "kvshell: the ipc request failed (";

// How the manifest route behaves. `no` leaves it to `offered_version`. `silent` holds each request
// until release and then answers 503. `trickling` streams blanks until release. `refused_at_once`
// answers 503 straight away.
enum class HeldManifest { no, silent, trickling, refused_at_once };

// Every field has a default, so tests name only what they change in designated initialisers.
struct SessionOptions {
    std::string index_page = page_with("");
    // The local-commands program evaluates this in its local page; empty: the program itself.
    std::string local_script = "";
    // Empty: this session registers no manifest route of its own unless `held_manifest` adds one.
    std::optional<std::string> offered_version = std::nullopt;
    // Slept on the site's handler thread before each answer, so concurrent checks can overlap for
    // at least this long.
    std::chrono::milliseconds manifest_delay = 0ms;
    // The site holds the first this many manifest requests while the session lasts.
    std::size_t stalled_manifests = 0;
    std::map<std::string, std::string> extra_environment = {};
    // Ignored whenever `local_script` is set, because the constructor then switches to
    // `local_program`.
    std::filesystem::path executable = KORVESSA_E2E_PROGRAM;
    // For the test programs: the page their window opens instead of the local one.
    std::string window_url = "";
    // The test program that evaluates `local_script`.
    std::filesystem::path local_program = KORVESSA_E2E_LOCAL_COMMANDS_PROGRAM;
    // A notification service that takes each notification and never answers.
    bool hung_notification_service = false;
    // While the program runs, the site answers no manifest request, or sends one
    // blank of the body after another and never its end, or refuses each at once.
    HeldManifest held_manifest = HeldManifest::no;
};

// Runs `body` once per document of the local page, once that has loaded.
std::string local_case(const std::string& body) {
    // The script is evaluated repeatedly. The guard waits for a loaded kvshell: document and sets
    // the flag before the body runs, so each document runs the body at most once, even if the body
    // throws. commands.js is pasted in as text because the local page does not load it from the
    // site.
    return "(function () { if (document.readyState !== 'complete' || location.protocol !== 'kvshell:' || "
           "window.korvessaCaseRan) {"
           " return; }"
           " window.korvessaCaseRan = true;\n" +
           read_test_page("commands.js") + "\n" + body + "\n})();";
}

// One desktop with a notification service, the site and one program.
class CommandSession {
public:
    // The order matters. The desktop exists first, because members are built in declaration order.
    // Every route is registered before `site_.start()`. The program is started last, so that the
    // site is already answering when the program first asks it anything.
    explicit CommandSession(SessionOptions options)
        : desktop_(DesktopSessionOptions{.notification_service = true,
                                         .notification_service_hangs = options.hung_notification_service}) {
        site_.serve("/index.html", options.index_page);
        site_.serve("/commands.js", read_test_page("commands.js"), "text/javascript; charset=utf-8");
        // Holds only the first `stalled_manifests` requests; later ones reach whatever handler is
        // registered below.
        if (options.stalled_manifests > 0) {
            site_.hold_requests(program_text::manifest_path, options.stalled_manifests);
        }
        if (options.offered_version) {
            // The version and delay are copied into the handler, so it does not depend on
            // `options` after the constructor returns.
            site_.server().Get(program_text::manifest_path, [version = *options.offered_version,
                                                             delay = options.manifest_delay](
                                                                const httplib::Request&,
                                                                httplib::Response& response) {
                std::this_thread::sleep_for(delay);
                response.set_content(
                    R"({"version":")" + version +
                        R"(","platforms":{"windows-x86_64":{"url":"https://d.example/a.exe","signature":"c2ln"}}})",
                    "application/json");
            });
        }
        // A silent site holds every request. Once released, each of them meets the 503 route
        // registered next.
        if (options.held_manifest == HeldManifest::silent) {
            site_.hold_requests(program_text::manifest_path);
        }
        if (options.held_manifest == HeldManifest::silent ||
            options.held_manifest == HeldManifest::refused_at_once) {
            site_.server().Get(
                program_text::manifest_path,
                [](const httplib::Request&, httplib::Response& response) { response.status = 503; });
        } else if (options.held_manifest == HeldManifest::trickling) {
            // A trickling response sends one blank every millisecond and so never becomes valid
            // JSON. The provider returns false once the site is released or a write fails, which
            // ends the body. It captures `this` to read `site_.released()` while the session
            // lives.
            site_.server().Get(program_text::manifest_path,
                               [this](const httplib::Request&, httplib::Response& response) {
                                   response.set_chunked_content_provider(
                                       "application/json", [this](std::size_t, httplib::DataSink& sink) {
                                           std::this_thread::sleep_for(1ms);
                                           return !site_.released() && sink.write(" ", 1);
                                       });
                               });
        }
        site_.start();
        auto environment = desktop_.environment();
        // `std::map::insert` keeps keys that are already present, so `extra_environment` can add
        // variables but never override the desktop's own.
        environment.insert(options.extra_environment.begin(), options.extra_environment.end());
        auto executable = options.executable;
        if (!options.window_url.empty()) {
            environment["KORVESSA_E2E_WINDOW_URL"] = options.window_url;
        }
        // A local script always runs in `local_program`, whatever `executable` says.
        if (!options.local_script.empty()) {
            environment["KORVESSA_E2E_PAGE_SCRIPT"] = options.local_script;
            executable = options.local_program;
        }
        // Held in an optional so that the destructor can destroy the program before the site
        // releases its held requests.
        program_.emplace(
            ProgramOptions{.executable = std::move(executable), .environment = std::move(environment)});
    }

    // The program goes first, then the site lets its held requests go.
    ~CommandSession() {
        // Destroying the process object first means that nothing is left to read the manifest
        // answers. Releasing afterwards lets the held handlers and the trickling provider return
        // before `site_` and then `desktop_` are destroyed, in reverse declaration order.
        program_.reset();
        site_.release_held();
    }
    CommandSession(const CommandSession&) = delete;
    CommandSession& operator=(const CommandSession&) = delete;

    ProgramProcess& program() { return *program_; }
    DesktopSession& desktop() { return desktop_; }

    // The first report of `kind` the page wrote to the console.
    json wait_for_report(const std::string& kind, std::chrono::milliseconds timeout) const {
        // Every pass rescans stderr from its first line, so this returns the earliest report of
        // `kind`, not the newest. A marked line that is not valid JSON makes `json::parse` throw.
        // A report without "kind" matches only an empty `kind`.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            for (const auto& line : program_->stderr_lines()) {
                if (const auto at = line.find(report_marker); at != std::string::npos) {
                    auto report = json::parse(line.substr(at + report_marker.size()));
                    if (report.value("kind", "") == kind) {
                        return report;
                    }
                }
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        throw std::runtime_error("no report " + kind);
    }

    // Manifest requests that have reached the site, answered or not.
    std::size_t manifest_arrivals() const { return site_.arrivals(program_text::manifest_path); }

    std::size_t requests_for(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : site_.requests()) {
            count += request.path == path ? 1u : 0u;
        }
        return count;
    }

    // Counts lines, not occurrences: a line holding `text` twice counts once.
    std::size_t stderr_count(const std::string& text) const {
        const auto lines = program_->stderr_lines();
        return static_cast<std::size_t>(std::ranges::count_if(
            lines, [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

private:
    DesktopSession desktop_;
    TestSite site_;
    std::optional<ProgramProcess> program_;
};

// Unlike `stderr_count`, this matches whole messages exactly, as `log_messages` extracts them, so
// a longer message that merely contains `message` is not counted.
std::size_t count_messages(const ProgramProcess& program, const std::string& message) {
    const auto messages = log_messages(program.stderr_lines());
    return static_cast<std::size_t>(std::ranges::count(messages, message));
}

// Ends the program that is still running; how it ended. Whatever it had not
// done or written by then it cannot do after: the later event for "nothing
// more happened".
std::optional<int> end_program(ProgramProcess& program) {
    // Returns an empty optional if the program has not ended within 30 s. Counting requests or
    // records only after a successful return gives final numbers.
    program.terminate();
    return program.wait_for_exit(30s);
}

// A page of the site tries every command, a confirm dialog, and a forged ipc request carrying a
// wrong invoke key. The report shows that all four names are refused by the ACL and that the
// forged request gets no answer at all. It also shows that the dialog functions are replaced
// (confirm returns a Promise), that notifications are denied, and that no `__KVSHELL__` global
// exists.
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
    CommandSession session({.index_page = page_with(script)});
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

    EXPECT_TRUE(session.program().running());
    // Ending with -SIGTERM shows the process was still alive for the test to kill, so quit_app did
    // not end it. There is also no manifest request and no quit record.
    EXPECT_EQ(end_program(session.program()), -SIGTERM) << "it ran until the test ended it";
    EXPECT_EQ(session.requests_for(program_text::manifest_path), 0u) << "no update check ran for the page";
    EXPECT_EQ(count_messages(session.program(), program_text::quit_record), 0u);
}

// A plain HTTP listener on the loopback address, which the web engine reaches
// for every *.localhost name.
class LoopbackListener {
public:
    LoopbackListener() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            throw std::runtime_error("loopback listener: cannot bind 127.0.0.1");
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LoopbackListener() {
        // Stop must come before join: `listen_after_bind` returns only once the server is stopped,
        // so joining first would block forever.
        server_.stop();
        thread_.join();
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // The body and type are moved into the handler, which answers every GET of `path` with them.
    void serve(const std::string& path, std::string body, std::string type) {
        server_.Get(path, [body = std::move(body), type = std::move(type)](const httplib::Request&,
                                                                           httplib::Response& response) {
            response.set_content(body, type);
        });
    }
    int port() const { return port_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// The site page navigates to kvshell.localhost on the listener's port. The engine reaches that
// name over loopback, yet the page there counts as remote, so both of its calls are refused by the
// ACL and the program keeps running.
TEST(LoopbackPageCommands, APageOnTheShellsHostNameIsRemoteAndRefusedBothCommands) {
    LoopbackListener listener;
    listener.serve("/commands.js", read_test_page("commands.js"), "text/javascript; charset=utf-8");
    listener.serve("/page.html", page_with(R"(
      korvessaCommands.inTurn(['check_for_updates', 'quit_app']).then(function (results) {
        korvessaCommands.report({ kind: 'loopback', origin: location.origin, results: results });
      });)"),
                   "text/html; charset=utf-8");
    const auto loopback_origin = fmt::format("http://kvshell.localhost:{}", listener.port());
    CommandSession session({.index_page = page_with("location.href = '" + loopback_origin + "/page.html';")});
    const auto report = session.wait_for_report("loopback", 60s);
    EXPECT_EQ(report.at("origin"), loopback_origin);
    EXPECT_EQ(settled(report.at("results")),
              json::array({rejected("check_for_updates", "Command check_for_updates not allowed by ACL"),
                           rejected("quit_app", "Command quit_app not allowed by ACL")}));
    EXPECT_TRUE(session.program().running());
    EXPECT_EQ(end_program(session.program()), -SIGTERM) << "it ran until the test ended it";
    EXPECT_EQ(count_messages(session.program(), program_text::quit_record), 0u);
}

// Blocks the ipc scheme for the page (a content-security policy without
// connections), so that every call goes through the window-message fallback.
const std::string block_request_transport =
    "var policy = document.createElement('meta'); policy.httpEquiv = 'Content-Security-Policy';"
    " policy.content = \"connect-src 'none'\"; document.head.appendChild(policy);\n";

// The parameter is true for the runs that block the ipc scheme, and thus use the window-message
// fallback.
class LocalPageCommands : public ::testing::TestWithParam<bool> {
protected:
    // The case's script, with the request transport blocked for the fallback runs.
    static std::string local(const std::string& body) {
        // The policy is inserted ahead of the body, so it is already in force when the first
        // command is sent.
        return local_case((GetParam() ? block_request_transport : "") + body);
    }
    void expect_transport(const CommandSession& session) const {
        // Passes only if the fallback warning appears when, and only when, the scheme was blocked.
        EXPECT_EQ(session.stderr_count(fallback_warning) > 0, GetParam())
            << "the calls went through the window-message fallback exactly when the scheme was blocked";
    }
};

// Matching is exact. "Quit_app" and "quit_app " are not found, and the latter's text shows two
// spaces because the name keeps its trailing blank. create_tab is not found either. Every plugin:
// name, even one of a plugin that does not exist, is refused by the ACL rather than reported
// missing.
TEST_P(LocalPageCommands, NamesAreMatchedExactlyAndPluginCommandsNeedAPermission) {
    CommandSession session({.local_script = local(R"(
      korvessaCommands.inTurn(['Quit_app', 'quit_app ', 'create_tab', 'plugin:updater|check', 'plugin:nothing|x'])
        .then(function (results) { korvessaCommands.report({ kind: 'calls', results: results }); });)")});
    const auto report = session.wait_for_report("calls", 60s);
    EXPECT_EQ(
        settled(report.at("results")),
        json::array({rejected("Quit_app", "Command Quit_app not found"),
                     rejected("quit_app ", "Command quit_app  not found"),
                     rejected("create_tab", "Command create_tab not found"),
                     rejected("plugin:updater|check", "Command plugin:updater|check not allowed by ACL"),
                     rejected("plugin:nothing|x", "Command plugin:nothing|x not allowed by ACL")}));
    EXPECT_TRUE(session.program().running());
    expect_transport(session);
}

TEST_P(LocalPageCommands, QuitAppLogsResolvesAndEndsTheProgram) {
    CommandSession session({.local_script = local(R"(
      korvessaCommands.settle('quit_app').then(function (result) {
        korvessaCommands.report({ kind: 'quit', result: result });
      });)")});
    // The exit, code 0 and a single quit record are the proof. The page's own report is checked
    // only if it managed to write one.
    const auto exit_code = session.program().wait_for_exit(60s);
    ASSERT_TRUE(exit_code.has_value());
    EXPECT_EQ(*exit_code, 0);
    EXPECT_EQ(count_messages(session.program(), program_text::quit_record), 1u);
    // The page may not get to see its answer before the process ends.
    if (session.stderr_count(report_marker) > 0) {
        EXPECT_EQ(session.wait_for_report("quit", 1s).at("result"),
                  json({{"cmd", "quit_app"}, {"resolved", nullptr}}));
    }
    expect_transport(session);
}

// A null `outcome` means the expected rejection text is taken from the check's failure record in
// the log. `notifications` is the exact count the desktop must receive.
struct CheckCase {
    std::string name;
    std::optional<std::string> offered;
    json outcome;
    std::size_t notifications;
};

void PrintTo(const CheckCase& row, std::ostream* out) {
    *out << row.name;
}

class LocalUpdateCheck : public ::testing::TestWithParam<std::tuple<CheckCase, bool>> {};

TEST_P(LocalUpdateCheck, SettlesWithTheCheckOutcome) {
    const auto& [row, blocked] = GetParam();
    CommandSession session({
        .local_script = local_case((blocked ? block_request_transport : "") + R"(
          korvessaCommands.settle('check_for_updates').then(function (result) {
            korvessaCommands.report({ kind: 'check', result: result });
          });)"),
        .offered_version = row.offered,
    });
    auto result = session.wait_for_report("check", 60s).at("result");
    result.erase("ms");
    auto expected = row.outcome;
    // For example, if the log holds the check-failed record followed by an error, the expected
    // value becomes rejected("check_for_updates", <that error>). This ties the page's text to the
    // logged text exactly.
    if (expected.is_null()) {
        // The page gets the check's error text exactly as the check logs it.
        const auto messages = log_messages(session.program().stderr_lines());
        const auto failed = std::ranges::find_if(messages, [](const std::string& message) {
            return message.starts_with(program_text::check_failed_record);
        });
        ASSERT_NE(failed, messages.end());
        expected = rejected("check_for_updates", failed->substr(program_text::check_failed_record.size()));
    }
    EXPECT_EQ(result, expected);
    if (row.notifications > 0) {
        ASSERT_TRUE(session.desktop().wait_for_notifications(row.notifications, 10s));
    }
    // Checked even when zero, so a check that should stay silent fails the test if it notifies.
    EXPECT_EQ(session.desktop().notifications().size(), row.notifications);
    EXPECT_EQ(session.stderr_count(fallback_warning) > 0, blocked);
}

// Three rows times two transports give six cases, named for example "NewerThroughWindowMessages"
// or "NoManifestThroughTheScheme". 4.2.0 resolves true with one notification, 4.1.11 resolves
// false with none, and no manifest yields the logged failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalUpdateCheck,
    ::testing::Combine(
        ::testing::Values(CheckCase{"Newer", "4.2.0", {{"cmd", "check_for_updates"}, {"resolved", true}}, 1},
                          CheckCase{"Same", "4.1.11", {{"cmd", "check_for_updates"}, {"resolved", false}}, 0},
                          CheckCase{"NoManifest", std::nullopt, nullptr, 0}),
        ::testing::Bool()),
    [](const auto& test_case) {
        return std::get<0>(test_case.param).name +
               (std::get<1>(test_case.param) ? "ThroughWindowMessages" : "ThroughTheScheme");
    });

// The 500 ms delay on the site keeps both concurrent checks open at once. Each still gets its own
// true, its own notification and its own manifest request, so two requests are expected, not one
// shared.
TEST_P(LocalPageCommands, TwoQuickChecksGetAnAnswerEach) {
    CommandSession session({
        .local_script = local(R"(
          korvessaCommands.together(['check_for_updates', 'check_for_updates']).then(function (results) {
            korvessaCommands.report({ kind: 'checks', results: results });
          });)"),
        .offered_version = "4.2.0",
        .manifest_delay = 500ms,
    });
    const json newer = {{"cmd", "check_for_updates"}, {"resolved", true}};
    EXPECT_EQ(settled(session.wait_for_report("checks", 60s).at("results")), json::array({newer, newer}));
    EXPECT_TRUE(session.desktop().wait_for_notifications(2, 10s));
    EXPECT_EQ(session.requests_for(program_text::manifest_path), 2u) << "two independent checks";
    expect_transport(session);
}

// The first document marks sessionStorage, starts a check and reloads after 300 ms. The manifest
// takes 2000 ms, so the answer arrives for a callback of a document that is gone. The second
// document only reports "reloaded". The answer is dropped with a warning, the check still
// notifies, and no "check" report is ever written.
TEST_P(LocalPageCommands, AReloadDuringACheckDropsItsAnswerWithAWarning) {
    CommandSession session({
        .local_script = local(R"(
          if (sessionStorage.getItem('korvessa-reloaded')) {
            korvessaCommands.report({ kind: 'reloaded' });
          } else {
            sessionStorage.setItem('korvessa-reloaded', '1');
            korvessaCommands.settle('check_for_updates').then(function (result) {
              korvessaCommands.report({ kind: 'check', result: result });
            });
            setTimeout(function () { location.reload(); }, 300);
          })"),
        .offered_version = "4.2.0",
        .manifest_delay = 2000ms,
    });
    (void)session.wait_for_report("reloaded", 60s);
    ASSERT_TRUE(session.program().wait_for_stderr(lost_answer_warning, 10s).has_value());
    EXPECT_TRUE(session.desktop().wait_for_notifications(1, 10s)) << "the check ran to its end";
    EXPECT_EQ(session.stderr_count(report_marker + R"({"kind":"check")"), 0u);
}

// Byte payloads carry exactly the bytes a view shows, on either transport.
TEST_P(LocalPageCommands, AByteViewCarriesOnlyItsOwnBytes) {
    // Expected echoes: subarray(2, 4) gives [2, 3], DataView(buffer, 1, 3) gives [1, 2, 3], and
    // buffer.slice(4) gives [4, 5]. The whole array gives all six bytes. A view must not leak the
    // rest of its buffer.
    CommandSession session({
        .local_script = local(R"(
          var bytes = new Uint8Array([0, 1, 2, 3, 4, 5]);
          var invoke = window.__KVSHELL_INTERNALS__.invoke;
          Promise.all([invoke('echo_payload', bytes.subarray(2, 4)),
                       invoke('echo_payload', new DataView(bytes.buffer, 1, 3)),
                       invoke('echo_payload', bytes.buffer.slice(4)),
                       invoke('echo_payload', bytes)])
            .then(function (echoed) { korvessaCommands.report({ kind: 'echo', echoed: echoed }); },
                  function (reason) { korvessaCommands.report({ kind: 'echo', failed: String(reason) }); });)"),
        .local_program = KORVESSA_E2E_ECHO_PAYLOAD_PROGRAM,
    });
    EXPECT_EQ(session.wait_for_report("echo", 60s).at("echoed"),
              json::parse("[[2, 3], [1, 2, 3], [4, 5], [0, 1, 2, 3, 4, 5]]"));
    expect_transport(session);
}

// Each show waits 25 s for a service that never answers: with a single task
// worker, four checks in turn would take more than a minute if the shows held it.
TEST(HungNotificationService, ChecksThatNotifyKeepAnsweringOnASingleWorker) {
    // Four checks at 25 s each would exceed the 60 s wait if the shows held the single worker. The
    // desktop sees only the first notification, which the service holds; all four manifest
    // requests must still arrive.
    CommandSession session({
        .local_script = local_case(R"(
          korvessaCommands.inTurn(['check_for_updates', 'check_for_updates', 'check_for_updates',
                                   'check_for_updates'])
            .then(function (results) { korvessaCommands.report({ kind: 'checks', results: results }); });)"),
        .offered_version = "4.2.0",
        .extra_environment = {{"KORVESSA_WORKER_THREADS", "1"}},
        .hung_notification_service = true,
    });
    const json newer = {{"cmd", "check_for_updates"}, {"resolved", true}};
    EXPECT_EQ(settled(session.wait_for_report("checks", 60s).at("results")),
              json::array({newer, newer, newer, newer}));
    EXPECT_TRUE(session.desktop().wait_for_notifications(1, 10s))
        << "the service holds the first notification";
    EXPECT_EQ(session.requests_for(program_text::manifest_path), 4u);
    EXPECT_TRUE(session.program().running());
}

// While the service holds the first notification, those beyond the notifier's
// 32 waiting ones are dropped, each with a warning, and the checks go on.
TEST(HungNotificationService, NotificationsBeyondTheWaitingOnesAreDroppedWithAWarning) {
    // The JavaScript loop's literal 40 must stay equal to `checks`.
    constexpr int checks = 40;
    CommandSession session({
        .local_script = local_case(R"(
          var names = [];
          for (var i = 0; i < 40; i++) { names.push('check_for_updates'); }
          korvessaCommands.inTurn(names)
            .then(function (results) { korvessaCommands.report({ kind: 'checks', results: results }); });)"),
        .offered_version = "4.2.0",
        .hung_notification_service = true,
    });
    EXPECT_EQ(session.wait_for_report("checks", 120s).at("results").size(), std::size_t{checks});
    const std::string dropped = "dropped a notification: 32 are already waiting for the notification service";
    ASSERT_TRUE(session.program().wait_for_stderr(dropped, 10s).has_value());
    const auto lines = session.program().stderr_lines();
    // A warning counts only when the dropped-notification text, "WARN" and "kvshell" share one
    // line.
    const auto warnings = std::ranges::count_if(lines, [&](const std::string& line) {
        return line.find(dropped) != std::string::npos && line.find("WARN") != std::string::npos &&
               line.find("kvshell") != std::string::npos;
    });
    // One or none is with the service; the rest beyond 32 are dropped.
    EXPECT_GE(warnings, checks - 32 - 1);
    EXPECT_TRUE(session.program().running());
}

// quit_app while every check waits on a site that never answers: the process
// ends with 0 and leaves the transfers' libraries alone, run after run.
class QuitDuringChecks : public ::testing::TestWithParam<HeldManifest> {};

// Each of the four checkAgain chains starts a new check as soon as the last one settles, so four
// checks are always in flight. The loop waits until four manifest requests have arrived, then
// clicks the window, and the page's mousedown listener calls quit_app. Each run's session is
// destroyed at the end of its iteration, before the next run starts.
TEST_P(QuitDuringChecks, ExitsWithZeroRunAfterRun) {
    constexpr int runs = 4;
    constexpr int checks = 4;
    for (int run = 1; run <= runs; ++run) {
        CommandSession session({
            .local_script = local_case(R"(
              function checkAgain() { korvessaCommands.settle('check_for_updates').then(checkAgain); }
              for (var i = 0; i < 4; i++) { checkAgain(); }
              window.addEventListener('mousedown', function () { korvessaCommands.settle('quit_app'); }, true);)"),
            .held_manifest = GetParam(),
        });
        ASSERT_TRUE(poll_until([&] { return session.manifest_arrivals() >= checks; }, 60s))
            << "run " << run << ": " << session.manifest_arrivals() << " checks under way";
        const XWindows x(session.desktop().display());
        const auto window = x.wait_for_title(program_text::window_title, 30s);
        ASSERT_TRUE(window.has_value()) << "run " << run;
        // Off the screen's centre, where the pointer starts: a move must move it.
        x.move_pointer(window->x + window->width / 3, window->y + window->height / 3);
        x.click(1);
        EXPECT_EQ(session.program().wait_for_exit(30s), 0) << "run " << run;
        EXPECT_EQ(count_messages(session.program(), program_text::quit_record), 1u) << "run " << run;
    }
}

// `no` is left out: a manifest that answers normally would let the checks finish instead of
// staying in flight.
INSTANTIATE_TEST_SUITE_P(Sites, QuitDuringChecks,
                         ::testing::Values(HeldManifest::silent, HeldManifest::trickling,
                                           HeldManifest::refused_at_once),
                         [](const auto& test_case) {
                             switch (test_case.param) {
                                 case HeldManifest::silent:
                                     return "Silent";
                                 case HeldManifest::trickling:
                                     return "Trickling";
                                 default:
                                     return "RefusingAtOnce";
                             }
                         });

INSTANTIATE_TEST_SUITE_P(Transports, LocalPageCommands, ::testing::Bool(), [](const auto& test_case) {
    return test_case.param ? "ThroughWindowMessages" : "ThroughTheScheme";
});

// The program's own threads by their names: the libraries start threads of
// their own on demand, which a busy machine makes more of.
const std::string task_worker = "kvshell-task";
const std::string network_thread = "kvshell-net";

// With one task worker and three update checks held open by the site, a later
// check from the page is still answered: the held transfers hold no thread.
TEST(OneWorker, ChecksHeldOpenByTheSiteLeaveTheWorkerFree) {
    // The site holds the first three manifest requests for the whole session. The fourth check,
    // sent after 10 s, must still resolve true on the single worker, with exactly one task thread
    // and one network thread, both before and after it. The three held checks never report.
    CommandSession session({
        .local_script = local_case(R"(
          korvessaCommands.together(['check_for_updates', 'check_for_updates', 'check_for_updates'])
            .then(function (results) { korvessaCommands.report({ kind: 'held', results: results }); });
          setTimeout(function () {
            korvessaCommands.settle('check_for_updates').then(function (result) {
              korvessaCommands.report({ kind: 'further', result: result });
            });
          }, 10000);)"),
        .offered_version = "4.2.0",
        .stalled_manifests = 3,
        .extra_environment = {{"KORVESSA_WORKER_THREADS", "1"}},
    });
    ASSERT_TRUE(poll_until([&] { return session.manifest_arrivals() >= 3; }, 60s));
    const auto pid = session.program().pid();
    EXPECT_EQ(thread_count(pid, task_worker), 1u) << "the one worker";
    EXPECT_EQ(thread_count(pid, network_thread), 1u);
    auto further = session.wait_for_report("further", 60s).at("result");
    further.erase("ms");
    EXPECT_EQ(further, json({{"cmd", "check_for_updates"}, {"resolved", true}}));
    EXPECT_EQ(session.manifest_arrivals(), 4u);
    EXPECT_EQ(session.stderr_count(report_marker + R"({"kind":"held")"), 0u) << "the held checks stay open";
    EXPECT_EQ(thread_count(pid, task_worker), 1u) << "no worker was added for the held checks";
    EXPECT_EQ(thread_count(pid, network_thread), 1u) << "nor a network thread";
}

// The build with site commands: the site's own pages may call the program's
// commands; a frame of another origin inside them may not. (The local-commands
// program built with those settings: it runs no start-up check of its own.)
TEST(SiteCommandsBuild, TheSiteChecksForUpdatesAndAFrameOfAnotherOriginIsRefused) {
    // A second TestSite on the next port gives the frame an origin of its own. Same host, another
    // port, is enough for the engine to treat it as another origin.
    const int frame_port = KORVESSA_TEST_PORT + 1;
    TestSite frame_site(KORVESSA_TEST_HOST, frame_port);
    frame_site.serve("/commands.js", read_test_page("commands.js"), "text/javascript; charset=utf-8");
    frame_site.serve("/frame.html", page_with(R"(
      korvessaCommands.settle('check_for_updates').then(function (result) {
        korvessaCommands.report({ kind: 'frame', result: result });
      });)"));
    frame_site.start();
    const auto frame =
        fmt::format(R"(<iframe src="https://{}:{}/frame.html"></iframe>)", KORVESSA_TEST_HOST, frame_port);
    CommandSession session({
        .index_page = page_with(R"(
          korvessaCommands.settle('check_for_updates').then(function (result) {
            korvessaCommands.report({ kind: 'site', result: result });
          });)",
                                frame),
        .offered_version = "4.2.0",
        .executable = KORVESSA_E2E_LOCAL_COMMANDS_WITH_SITE_COMMANDS_PROGRAM,
        .window_url = origin + "/index.html",
    });
    EXPECT_EQ(session.wait_for_report("site", 60s).at("result"),
              json({{"cmd", "check_for_updates"}, {"resolved", true}}));
    auto refused = session.wait_for_report("frame", 30s).at("result");
    refused.erase("ms");
    EXPECT_EQ(refused, rejected("check_for_updates", "Command check_for_updates not allowed by ACL"));
    EXPECT_TRUE(session.desktop().wait_for_notifications(1, 10s));
    // The program is ended first, and only then is the single manifest request counted: the site's
    // call ran a check and the frame's did not.
    ASSERT_TRUE(end_program(session.program()).has_value());
    EXPECT_EQ(session.requests_for(program_text::manifest_path), 1u) << "only the site's call ran a check";
}

}  // namespace
}  // namespace korvessa::testing
