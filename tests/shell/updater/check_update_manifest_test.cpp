/*
 * Checks check_update_manifest, which asks the updater's endpoints in order over HTTP and ends
 * with a newer update, no update, or an error text, logging as it goes. Each parametrised case
 * serves fixed routes on a loopback TestSite and runs the check to its end through check_now. It
 * then compares the answer, the paths the site saw and the updater's log records with the case. A
 * connection failure or a bad status passes on to the next endpoint, while a 204, an undecodable
 * or cut-off body, or an accepted manifest ends the check. The other tests cover the URL template
 * and headers, the logged documents, size and depth bounds, and an unparsable endpoint.
 */
#include "shell/updater/check_update_manifest.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "harness/log_capture.hpp"
#include "harness/run_blocking.hpp"
#include "harness/test_site.hpp"
#include "support/log.hpp"

namespace kvshell {
namespace {

using korvessa::testing::LogLine;
using korvessa::testing::StderrCapture;
using korvessa::testing::TestSite;

// The updater's debug records are part of what these tests look at, so this
// process's logger admits them (the program's own records stay at info). No
// proxy of the machine's own may stand between the checks and the loopback site.
class UpdaterTestEnvironment : public ::testing::Environment {
public:
    // Runs once before any test: the proxy settings are cleared and the log settings put into the
    // environment before the logger is installed from that environment, so this order of calls
    // matters.
    void SetUp() override {
        korvessa::testing::clear_proxy_environment();
        ::setenv("KORVESSA_LOG", "info,kvshell::updater=debug", 1);
        ::setenv("KORVESSA_LOG_STYLE", "never", 1);
        (void)korvessa::log::install_logger_from_environment();
    }
};
// Registering from a namespace-scope initializer adds the environment before the tests run; Google
// Test takes ownership of the object.
[[maybe_unused]] const auto* const updater_environment =
    ::testing::AddGlobalTestEnvironment(new UpdaterTestEnvironment);

// The tests expect asking port 1 on the test host to fail with the "error sending request" text,
// and the site never sees such a request.
const std::string unreachable =
    std::string("https://") + KORVESSA_TEST_HOST + ":1/desktop/updates/latest.json";
// The two manifests differ only in version and carry only the generic key, so a check reading
// either logs a search for the installer-specific key and then for the generic one.
const std::string newer_manifest =
    R"({"version":"4.2.0","platforms":{"windows-x86_64":{"url":"https://d.example/a.exe","signature":"c2ln"}}})";
const std::string same_manifest =
    R"({"version":"4.1.11","platforms":{"windows-x86_64":{"url":"https://d.example/a.exe","signature":"c2ln"}}})";

// Unlike serve, the status is chosen here; the 204 and 500 routes send a valid newer manifest, so
// a case passing shows that their body was not taken as a manifest.
void serve_status(TestSite& site, const std::string& path, int status, const std::string& body) {
    site.server().Get(path, [status, body](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, "application/json");
    });
}

// The check, run to its end on this thread, on a network thread of its own.
UpdateManifestCheck check_now(Updater updater) {
    // The engine lives on this frame and only has to outlive the check, which run_blocking waits
    // for; each call gets its own engine and client.
    const TransferEngine engine;
    updater.http = HttpClient(engine);
    return korvessa::testing::run_blocking(check_update_manifest(std::move(updater)));
}

kvshell::Updater updater_for(std::vector<std::string> endpoints) {
    kvshell::Updater updater;
    updater.endpoints = std::move(endpoints);
    updater.current_version = *korvessa::SemVer::parse("4.1.11");
    updater.package_name = "korvessa-desktop";
    updater.target = "windows";
    updater.arch = "x86_64";
    updater.installer_kind = "nsis";
    return updater;
}

// The updater's records, with the logged documents cut off after their label.
std::vector<LogLine> updater_records(const StderrCapture& capture) {
    std::vector<LogLine> records;
    for (auto line : capture.log_lines()) {
        // Records of other targets are dropped.
        if (line.target != kvshell::updater_log_target) {
            continue;
        }
        // These two messages carry a whole JSON document; cutting it to "…" lets the cases compare
        // with the fixed response_logged and manifest_parsed lines, while LogsTheDocumentsItRead
        // checks the documents themselves.
        for (const std::string label : {"update response: ", "parsed release response "}) {
            if (line.message.starts_with(label)) {
                line.message = label + "…";
            }
        }
        records.push_back(std::move(line));
    }
    return records;
}

// Builds an expected LogLine as level, target and message, always with the updater's target.
LogLine debug(std::string message) {
    return {"DEBUG", std::string(kvshell::updater_log_target), std::move(message)};
}
LogLine error(std::string message) {
    return {"ERROR", std::string(kvshell::updater_log_target), std::move(message)};
}

struct EndpointCase {
    std::string name;
    std::vector<std::string> endpoints;  // paths on the test site, or the unreachable URL
    // The check's answer: a newer version, an error text, or neither (no update).
    std::optional<std::string> offered_version;
    std::optional<std::string> error_text;
    // In the order the site received them; endpoints that never reach the site are absent.
    std::vector<std::string> requested_paths;
    // "{site}" stands for the site's origin.
    std::vector<LogLine> records;
};

// Names the case in test output.
void PrintTo(const EndpointCase& test, std::ostream* out) {
    *out << test.name;
}

class CheckUpdateManifest : public ::testing::TestWithParam<EndpointCase> {
protected:
    // The routes cover each way an answer can go wrong; all are registered before start().
    void SetUp() override {
        site.serve("/newer.json", newer_manifest, "application/json");
        site.serve("/same.json", same_manifest, "application/json");
        site.serve("/html", "<!DOCTYPE html><html><body>maintenance</body></html>");
        site.serve("/no-version.json", R"({"platforms":{}})", "application/json");
        // A 204 carrying a manifest body: the NoContent case expects no update, so the body must
        // go unread.
        serve_status(site, "/no-content", 204, newer_manifest);
        serve_status(site, "/missing", 404, R"({"error":"not found"})");
        serve_status(site, "/broken", 500, newer_manifest);
        // Promises more than it sends, then hangs up.
        site.server().Get("/truncated", [](const httplib::Request&, httplib::Response& response) {
            // Announces 1000 bytes but writes only the 10 bytes of {"version" before returning
            // false, so the client sees the connection end short of the announced length and
            // reports a body error.
            response.set_content_provider(1000, "application/json",
                                          [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                              sink.write(R"({"version")", 10);
                                              return false;
                                          });
        });
        site.start();
    }

    // Replaces each "{site}" (6 characters) with the site's origin, searching again from the start
    // after each replacement, so "checking for updates {site}/same.json" becomes the message with
    // the real origin in it.
    std::string resolve(std::string text) const {
        for (auto at = text.find("{site}"); at != std::string::npos; at = text.find("{site}")) {
            text.replace(at, 6, site.origin());
        }
        return text;
    }

    // Port 0, so endpoints and expected messages are built from origin() rather than a fixed
    // address.
    TestSite site{KORVESSA_TEST_HOST, 0};
};

TEST_P(CheckUpdateManifest, AsksTheEndpointsInOrder) {
    const auto& expected = GetParam();
    std::vector<std::string> endpoints;
    for (const auto& endpoint : expected.endpoints) {
        // An endpoint starting with "/" is a route on the site; the unreachable URL is used as is.
        endpoints.push_back(endpoint.starts_with("/") ? site.origin() + endpoint : endpoint);
    }
    // Capture starts before the check so its first record is caught.
    StderrCapture capture;
    const auto result = check_now(updater_for(endpoints));

    if (expected.error_text) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), resolve(*expected.error_text));
    } else {
        ASSERT_TRUE(result.has_value()) << result.error();
        ASSERT_EQ(result->has_value(), expected.offered_version.has_value());
        if (*result) {
            EXPECT_EQ((*result)->version.to_string(), *expected.offered_version);
        }
    }
    // The site files a request once its answer is out, which may be after the
    // check has read what it needed of it.
    if (!expected.requested_paths.empty()) {
        // Waiting for the last expected path covers that lag; with no expected paths there is
        // nothing to wait for.
        EXPECT_TRUE(site.wait_for_request(expected.requested_paths.back(), std::chrono::seconds(10)));
    }
    std::vector<std::string> requested;
    for (const auto& request : site.requests()) {
        requested.push_back(request.path);
    }
    // The order must match exactly, which also shows that later endpoints were never asked.
    EXPECT_EQ(requested, expected.requested_paths);
    std::vector<LogLine> records;
    for (auto record : expected.records) {
        record.message = resolve(record.message);
        records.push_back(std::move(record));
    }
    EXPECT_EQ(updater_records(capture), records);
}

// The text a failed connection to the unreachable endpoint gives, both in its logged error and as
// the check's final error when no other endpoint answers.
const std::string sending_error = "error sending request for url (" + unreachable + ")";
// The installer-specific key is searched before the generic one; both lines appear because the
// served manifests hold only the generic key.
const LogLine searched_nsis = debug("Searching for updater target 'windows-x86_64-nsis' in release data");
const LogLine searched_generic = debug("Searching for updater target 'windows-x86_64' in release data");
// Logged for the 404 and 500 routes; the 204 route logs its own line instead.
const LogLine bad_status = error("update endpoint did not respond with a successful status code");
const LogLine response_logged = debug("update response: …");
const LogLine manifest_parsed = debug("parsed release response …");

// UnreachableThenAnswering and ServerErrorThenAnswering pass on to the next endpoint, while
// NoContent, HtmlBody and UnreadableBody leave /newer.json unasked. A rejected manifest's text
// outlives a later bad status. AnAcceptedManifestForgetsEarlierErrors ends with no error and never
// asks /newer.json, because /same.json was accepted though not newer.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckUpdateManifest,
    ::testing::Values(EndpointCase{"NewerVersion",
                                   {"/newer.json"},
                                   "4.2.0",
                                   std::nullopt,
                                   {"/newer.json"},
                                   {debug("checking for updates {site}/newer.json"), response_logged,
                                    manifest_parsed, searched_nsis, searched_generic}},
                      EndpointCase{"SameVersion",
                                   {"/same.json"},
                                   std::nullopt,
                                   std::nullopt,
                                   {"/same.json"},
                                   {debug("checking for updates {site}/same.json"), response_logged,
                                    manifest_parsed, searched_nsis, searched_generic}},
                      EndpointCase{"NoContentEndsTheCheckWithNoUpdate",
                                   {"/no-content", "/newer.json"},
                                   std::nullopt,
                                   std::nullopt,
                                   {"/no-content"},
                                   {debug("checking for updates {site}/no-content"),
                                    debug("update endpoint returned 204 No Content")}},
                      EndpointCase{"NotFound",
                                   {"/missing"},
                                   std::nullopt,
                                   "Could not fetch a valid release JSON from the remote",
                                   {"/missing"},
                                   {debug("checking for updates {site}/missing"), bad_status}},
                      EndpointCase{"HtmlBodyEndsTheCheck",
                                   {"/html", "/newer.json"},
                                   std::nullopt,
                                   "error decoding response body",
                                   {"/html"},
                                   {debug("checking for updates {site}/html")}},
                      EndpointCase{"UnreadableBodyEndsTheCheck",
                                   {"/truncated", "/newer.json"},
                                   std::nullopt,
                                   "request or response body error for url ({site}/truncated)",
                                   {"/truncated"},
                                   {debug("checking for updates {site}/truncated")}},
                      EndpointCase{"UnreachableThenAnswering",
                                   {unreachable, "/newer.json"},
                                   "4.2.0",
                                   std::nullopt,
                                   {"/newer.json"},
                                   {debug("checking for updates " + unreachable),
                                    error("failed to check for updates: " + sending_error),
                                    debug("checking for updates {site}/newer.json"), response_logged,
                                    manifest_parsed, searched_nsis, searched_generic}},
                      EndpointCase{"UnreachableOnly",
                                   {unreachable},
                                   std::nullopt,
                                   sending_error,
                                   {},
                                   {debug("checking for updates " + unreachable),
                                    error("failed to check for updates: " + sending_error)}},
                      EndpointCase{"RejectedManifestIsRememberedPastABadStatus",
                                   {"/no-version.json", "/missing"},
                                   std::nullopt,
                                   "missing field `version`",
                                   {"/no-version.json", "/missing"},
                                   {debug("checking for updates {site}/no-version.json"), response_logged,
                                    error("failed to deserialize update response: missing field `version`"),
                                    debug("checking for updates {site}/missing"), bad_status}},
                      EndpointCase{"AnAcceptedManifestForgetsEarlierErrors",
                                   {unreachable, "/no-version.json", "/same.json", "/newer.json"},
                                   std::nullopt,
                                   std::nullopt,
                                   {"/no-version.json", "/same.json"},
                                   {debug("checking for updates " + unreachable),
                                    error("failed to check for updates: " + sending_error),
                                    debug("checking for updates {site}/no-version.json"), response_logged,
                                    error("failed to deserialize update response: missing field `version`"),
                                    debug("checking for updates {site}/same.json"), response_logged,
                                    manifest_parsed, searched_nsis, searched_generic}},
                      EndpointCase{"ServerErrorThenAnswering",
                                   {"/broken", "/newer.json"},
                                   "4.2.0",
                                   std::nullopt,
                                   {"/broken", "/newer.json"},
                                   {debug("checking for updates {site}/broken"), bad_status,
                                    debug("checking for updates {site}/newer.json"), response_logged,
                                    manifest_parsed, searched_nsis, searched_generic}}),
    [](const auto& test) { return test.param.name; });

TEST(CheckUpdateManifestRequest, FillsInTheTemplateAndAsksForJson) {
    TestSite site(KORVESSA_TEST_HOST, 0);
    // This route is the only one, so any other expansion of the template would get a bad status
    // and fail the result check.
    site.serve("/updates/windows/4.1.11.json", same_manifest, "application/json");
    site.start();
    // With updater_for's settings, {{target}} becomes windows, {{current_version}} 4.1.11 and
    // {{arch}} x86_64, and the query part is kept.
    const auto result = check_now(
        updater_for({site.origin() + "/updates/{{target}}/{{current_version}}.json?arch={{arch}}"}));
    ASSERT_TRUE(result.has_value()) << result.error();
    // The served manifest names the running version, so the check succeeds with no update.
    EXPECT_FALSE(result->has_value());
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].path, "/updates/windows/4.1.11.json?arch=x86_64");
    EXPECT_EQ(requests[0].headers.find("Accept")->second, "application/json");
    EXPECT_EQ(requests[0].headers.find("User-Agent")->second, kvshell::updater_user_agent);
    // The request names no content encoding.
    EXPECT_FALSE(requests[0].headers.contains("Accept-Encoding"));
}

TEST(CheckUpdateManifestRequest, LogsTheDocumentsItRead) {
    TestSite site(KORVESSA_TEST_HOST, 0);
    site.serve("/newer.json", newer_manifest, "application/json");
    site.start();
    StderrCapture capture;
    ASSERT_TRUE(check_now(updater_for({site.origin() + "/newer.json"})).has_value());
    const auto document = nlohmann::json::parse(newer_manifest);
    const auto messages = capture.messages(std::string(kvshell::updater_log_target));
    // Message 0 is "checking for updates …"; message 1 holds the received document as nlohmann's
    // dump() renders it without indentation, and message 2 holds the read manifest as describe
    // renders it.
    ASSERT_GE(messages.size(), 3U);
    EXPECT_EQ(messages[1], "update response: " + document.dump());
    EXPECT_EQ(messages[2], "parsed release response " + describe(*read_update_manifest(document)));
}

TEST(CheckUpdateManifestRequest, ATooLongOrTooDeepBodyEndsTheCheck) {
    TestSite site(KORVESSA_TEST_HOST, 0);
    // Valid manifests both, were it not for their size and depth.
    site.serve("/long.json", std::string(std::size_t{3} << 20, ' ') + newer_manifest, "application/json");
    // 200000 balanced nested arrays, so only the depth is at fault, and reading fails as a
    // decoding error.
    const std::size_t depth = 200'000;
    site.serve("/deep.json",
               R"({"version":"4.2.0","deep":)" + std::string(depth, '[') + std::string(depth, ']') + "}",
               "application/json");
    site.start();
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"/long.json", "request or response body error for url (" + site.origin() + "/long.json)"},
        {"/deep.json", "error decoding response body"},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path);
        // A fresh capture per case, so each case sees only its own records.
        StderrCapture capture;
        const auto result = check_now(updater_for({site.origin() + path}));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), error);
        // The check ends at once: the value is neither rendered nor read.
        EXPECT_EQ(capture.messages(std::string(kvshell::updater_log_target)),
                  std::vector<std::string>{"checking for updates " + site.origin() + path});
    }
}

TEST(CheckUpdateManifestRequest, AnUnparsableEndpointEndsTheCheckWithTheParsersMessage) {
    // The space makes the first URL unparsable; the expected error is the parser's "Bad hostname"
    // rather than the unreachable endpoint's sending text, so the second endpoint does not decide
    // the outcome.
    const auto result = check_now(updater_for({"https://exa mple.com/latest.json", unreachable}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Bad hostname");
}

}  // namespace
}  // namespace kvshell
