/*
 * Checks the update-check entry points: a direct check, a check run from the tray, tray menu
 * clicks, and the delayed startup check. Each runs against a local site serving a newer and a
 * same-version manifest, plus an endpoint nobody listens on. Every test builds a RecordingShell
 * whose updater settings select one endpoint list. It then compares the outcome, the captured log
 * records and the recorded notifications. The tray tests also count requests at the site, to show
 * that every pick and every concurrent run does its own fetch.
 */
#include "updates/update_check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/tray_menu.hpp"
#include "harness/log_capture.hpp"
#include "harness/poll.hpp"
#include "harness/recording_shell.hpp"
#include "harness/run_blocking.hpp"
#include "harness/test_site.hpp"
#include "shell/updater/updater.hpp"

namespace korvessa {
namespace {

using testing::LogLine;
using testing::RecordedNotification;
using testing::RecordingShell;
using testing::StderrCapture;
using testing::TestSite;

// Port 1 on the test host is used as an endpoint that cannot be reached. The expected error text
// repeats this URL.
const std::string unreachable =
    std::string("https://") + KORVESSA_TEST_HOST + ":1/desktop/updates/latest.json";
const std::string sending_error = "error sending request for url (" + unreachable + ")";
const RecordedNotification newer_notice{"澜汐云帆 - 有新版本", "发现新版本 v4.2.0，点击下载安装"};

// Only the version varies. None of these tests downloads anything, so the platform entry stays
// fixed.
std::string manifest(const std::string& version) {
    return R"({"version":")" + version +
           R"(","platforms":{"windows-x86_64":{"url":"https://d.example/a.exe","signature":"c2ln"}}})";
}

// Which endpoint list the updater settings hold.
enum class Endpoint { newer, same, dead, none };

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::install_test_logger();
        testing::clear_proxy_environment();
        site.serve("/newer.json", manifest("v4.2.0"), "application/json");
        site.serve("/same.json", manifest("4.1.11"), "application/json");
        site.start();
    }

    // Endpoint::none leaves endpoints empty, which produces the "no endpoints set" failure. The
    // pubkey is a fixed string because no case here verifies a download.
    std::shared_ptr<RecordingShell> shell_with(Endpoint endpoint) const {
        kvshell::UpdaterSettings settings;
        settings.pubkey = "key";
        switch (endpoint) {
            case Endpoint::newer:
                settings.endpoints = {site.origin() + "/newer.json"};
                break;
            case Endpoint::same:
                settings.endpoints = {site.origin() + "/same.json"};
                break;
            case Endpoint::dead:
                settings.endpoints = {unreachable};
                break;
            case Endpoint::none:
                break;
        }
        auto shell = RecordingShell::create();
        shell->set_updater_settings(std::move(settings));
        return shell;
    }

    TestSite site{KORVESSA_TEST_HOST, 0};
};

struct CheckCase {
    std::string name;
    Endpoint endpoint;
    // Makes the shell's notification calls fail, to show that the outcome and the records do not
    // depend on them.
    bool notifications_fail;
    // {true} means a newer version was found, {false} means the current one is the latest.
    UpdateCheckOutcome outcome;
    std::vector<std::string> records;  // the program's own
    std::vector<RecordedNotification> notifications;
};

// Names the case in test output.
void PrintTo(const CheckCase& test, std::ostream* out) {
    *out << test.name;
}

class RunUpdateCheck : public UpdateCheckTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(RunUpdateCheck, LogsTheOutcomeAndNotifiesOfANewerVersion) {
    const auto& expected = GetParam();
    auto shell = shell_with(expected.endpoint);
    if (expected.notifications_fail) {
        shell->fail_notifications("no notification service");
    }
    StderrCapture capture;
    const auto outcome = testing::run_blocking(run_update_check(shell->handle()));
    EXPECT_EQ(outcome, expected.outcome);
    EXPECT_EQ(capture.messages(), expected.records);
    EXPECT_EQ(shell->notifications(), expected.notifications);
}

// NotificationFailureChangesNothing expects the same outcome and record as NewerVersion, only with
// no notification. NoEndpoints fails without logging anything of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunUpdateCheck,
    ::testing::Values(
        CheckCase{"NewerVersion", Endpoint::newer, false, {true}, {"发现新版本: v4.2.0"}, {newer_notice}},
        CheckCase{
            "NotificationFailureChangesNothing", Endpoint::newer, true, {true}, {"发现新版本: v4.2.0"}, {}},
        CheckCase{"SameVersion", Endpoint::same, false, {false}, {"已是最新版本"}, {}},
        CheckCase{"Unreachable",
                  Endpoint::dead,
                  false,
                  kvshell::fail(sending_error),
                  {"检查更新失败: " + sending_error},
                  {}},
        CheckCase{"NoEndpoints",
                  Endpoint::none,
                  false,
                  kvshell::fail("Updater does not have any endpoints set."),
                  {},
                  {}}),
    [](const auto& test) { return test.param.name; });

// Only ERROR lines are compared. The updater's own line, under its log target, must come before
// the program's line.
TEST_F(UpdateCheckTest, AFailedCheckLogsTheUpdatersRecordBeforeItsOwn) {
    auto shell = shell_with(Endpoint::dead);
    StderrCapture capture;
    testing::run_blocking(tray_check_update_task(shell->handle()));
    std::vector<LogLine> errors;
    for (const auto& line : capture.log_lines()) {
        if (line.level == "ERROR") {
            errors.push_back(line);
        }
    }
    EXPECT_EQ(errors,
              (std::vector<LogLine>{{"ERROR", std::string(kvshell::updater_log_target),
                                     "failed to check for updates: " + sending_error},
                                    {"ERROR", "korvessa_desktop", "检查更新失败: " + sending_error}}));
}

// Both tray-trigger records come before either result. This shows that both clicks returned before
// any check ran, and each check made its own request.
TEST_F(UpdateCheckTest, EveryTrayPickRunsItsOwnCheck) {
    auto shell = shell_with(Endpoint::newer);
    auto handle = shell->handle();
    StderrCapture capture;
    const kvshell::MenuEvent pick{"check_update"};
    handle_tray_menu_click(handle, pick);
    handle_tray_menu_click(handle, pick);
    // The handler only starts the checks; nothing has been asked yet.
    EXPECT_TRUE(site.requests().empty());
    // Runs the queued jobs until both notifications have arrived.
    ASSERT_TRUE(shell->run_jobs_until([&] { return shell->notifications().size() == 2U; }));
    // The site files a request just after its answer is out.
    EXPECT_TRUE(testing::poll_until([&] { return site.requests().size() == 2U; }, std::chrono::seconds(10)));
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"托盘菜单触发：检查更新", "托盘菜单触发：检查更新",
                                        "发现新版本: v4.2.0", "发现新版本: v4.2.0"}));
    EXPECT_EQ(shell->notifications(), (std::vector<RecordedNotification>{newer_notice, newer_notice}));
}

// Two threads each run a check at the same time. Both must notify, and the site must see two
// requests, so neither check is skipped or merged.
TEST_F(UpdateCheckTest, ChecksRunSideBySide) {
    auto shell = shell_with(Endpoint::newer);
    std::thread first([handle = shell->handle()] { testing::run_blocking(tray_check_update_task(handle)); });
    std::thread second([handle = shell->handle()] { testing::run_blocking(tray_check_update_task(handle)); });
    first.join();
    second.join();
    EXPECT_EQ(shell->notifications(), (std::vector<RecordedNotification>{newer_notice, newer_notice}));
    EXPECT_EQ(site.requests().size(), 2U);
}

struct StartupCase {
    std::string name;
    Endpoint endpoint;
    std::vector<LogLine> records;  // the program's own
    std::vector<RecordedNotification> notifications;
};

// Names the case in test output.
void PrintTo(const StartupCase& test, std::ostream* out) {
    *out << test.name;
}

LogLine program(std::string level, std::string message) {
    return {std::move(level), "korvessa_desktop", std::move(message)};
}

// The sleep is injected, so the test records the pause instead of waiting five seconds.
class StartupUpdateCheck : public UpdateCheckTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupUpdateCheck, WaitsFiveSecondsThenChecksOnce) {
    const auto& expected = GetParam();
    auto shell = shell_with(expected.endpoint);
    StderrCapture capture;
    // What the task asked to wait, and what had happened by then: nothing may come before the wait.
    std::vector<std::chrono::milliseconds> pauses;
    std::size_t records_before = 0;
    std::size_t requests_before = 0;
    // Takes snapshots at the moment of the pause. Both counts must still be zero, which means even
    // the "waited" record is logged only after the pause returns.
    testing::run_blocking(startup_update_check(shell->handle(), [&](std::chrono::milliseconds pause) {
        pauses.push_back(pause);
        records_before = capture.log_lines().size();
        requests_before = site.requests().size();
    }));
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::seconds(5)});
    EXPECT_EQ(records_before, 0U);
    EXPECT_EQ(requests_before, 0U);

    std::vector<LogLine> own;
    for (const auto& line : capture.log_lines()) {
        if (line.target == "korvessa_desktop") {
            own.push_back(line);
        }
    }
    EXPECT_EQ(own, expected.records);
    EXPECT_EQ(shell->notifications(), expected.notifications);
}

// The first record of every startup case.
const LogLine waited = program("INFO", "启动 5 秒后自动检查更新...");

// A failed check logs its own ERROR, and the startup task adds a WARN. With no endpoints, only the
// WARN appears, which matches the NoEndpoints check case that logs nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupUpdateCheck,
    ::testing::Values(
        StartupCase{
            "NewerVersion", Endpoint::newer, {waited, program("INFO", "发现新版本: v4.2.0")}, {newer_notice}},
        StartupCase{"SameVersion", Endpoint::same, {waited, program("INFO", "已是最新版本")}, {}},
        StartupCase{"Unreachable",
                    Endpoint::dead,
                    {waited, program("ERROR", "检查更新失败: " + sending_error),
                     program("WARN", "自动检查更新失败: " + sending_error)},
                    {}},
        StartupCase{"NoEndpoints",
                    Endpoint::none,
                    {waited, program("WARN", "自动检查更新失败: Updater does not have any endpoints set.")},
                    {}}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace korvessa
