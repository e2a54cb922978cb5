// The update checks of the real program: five seconds after start-up and from
// the tray item "检查更新", against the loopback test site.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/desktop_session.hpp"
#include "harness/log_capture.hpp"
#include "harness/poll.hpp"
#include "harness/program_process.hpp"
#include "harness/program_texts.hpp"
#include "harness/test_site.hpp"
#include "harness/x_windows.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;

const std::string manifest_url = KORVESSA_TEST_ORIGIN + program_text::manifest_path;
const NotifyCall newer_notice{"", program_text::newer_version_summary, "发现新版本 v4.2.0，点击下载安装"};
// What the site offers for the tray's check that ends a test: its notification
// tells itself from those before it.
const std::string later_version = "4.3.0";
const NotifyCall later_notice{"", program_text::newer_version_summary, "发现新版本 v4.3.0，点击下载安装"};

std::string manifest(const std::string& version) {
    return R"({"version":")" + version +
           R"(","platforms":{"windows-x86_64":{"url":"https://d.example/a.exe","signature":"c2ln"}}})";
}

std::vector<std::string> messages_containing(const ProgramProcess& program, const std::string& text) {
    std::vector<std::string> found;
    for (const auto& line : program.stderr_lines()) {
        if (auto record = parse_log_line(line); record && record->message.find(text) != std::string::npos) {
            found.push_back(record->level + " " + record->target + " " + record->message);
        }
    }
    return found;
}

std::vector<NotifyCall> without_app_name(std::vector<NotifyCall> calls) {
    for (auto& call : calls) {
        call.app_name.clear();
    }
    return calls;
}

// When the program wrote a log line, to the second, by its own clock.
std::optional<std::time_t> record_time(const std::string& line) {
    std::tm parts{};
    if (line.empty() || line.front() != '[' ||
        ::strptime(line.c_str() + 1, "%Y-%m-%dT%H:%M:%SZ", &parts) == nullptr) {
        return std::nullopt;
    }
    return ::timegm(&parts);
}

class UpdateCheckE2e : public ::testing::Test {
protected:
    // The site offers `version`, or is not there at all; only tray picks need a tray host.
    void start(std::optional<std::string> version, bool tray_host = false) {
        desktop.emplace(DesktopSessionOptions{
            .window_manager = tray_host, .notification_service = true, .tray_host = tray_host});
        if (version) {
            offer(*version);
            site.serve("/index.html", "<!DOCTYPE html><html><body>korvessa</body></html>");
            site.server().Get(program_text::manifest_path,
                              [this](const httplib::Request&, httplib::Response& response) {
                                  std::lock_guard lock(offered_mutex);
                                  response.set_content(manifest(offered), "application/json");
                              });
            site.start();
        }
        program.emplace(
            ProgramOptions{.executable = KORVESSA_E2E_PROGRAM, .environment = desktop->environment()});
    }

    // The seconds between the completion record and the start-up check's first
    // record, by the stamps the program gave them: the delay as the program kept
    // it, however late a busy machine lets the test read the lines.
    std::optional<std::time_t> wait_for_startup_check() {
        const auto completed = program->wait_for_stderr(program_text::completion_record, 30s);
        EXPECT_TRUE(completed.has_value()) << "the program did not finish starting";
        const auto checked = program->wait_for_stderr("启动 5 秒后自动检查更新...", 30s);
        EXPECT_TRUE(checked.has_value()) << "no start-up check";
        if (!completed || !checked) {
            return std::nullopt;
        }
        const auto lines = program->stderr_lines();
        const auto completed_at = record_time(lines.at(*completed));
        const auto checked_at = record_time(lines.at(*checked));
        EXPECT_TRUE(completed_at && checked_at) << "the records carry no time";
        if (!completed_at || !checked_at) {
            return std::nullopt;
        }
        return *checked_at - *completed_at;
    }

    // The version the site offers from now on.
    void offer(const std::string& version) {
        std::lock_guard lock(offered_mutex);
        offered = version;
    }

    // Picks "检查更新" in the tray icon's menu.
    void pick_check_in_tray() const {
        const XWindows x(desktop->display());
        const auto centre = x.tray_icon_centre(10s);
        ASSERT_TRUE(centre.has_value()) << "no tray icon";
        x.move_pointer(centre->first, centre->second);
        x.click(3);
        // "检查更新" is the third item of the menu; the separator is skipped by the keys.
        x.run({"xdotool", "sleep", "0.5", "key", "--delay", "80", "Down", "Down", "Down", "Return"});
    }

    // The later event for "no more notifications": one notifier thread delivers
    // them in the order they were posted, so one more that an earlier check
    // posted would come before the one of a tray check started now, which
    // announces a version of its own.
    void wait_for_later_tray_check() {
        offer(later_version);
        pick_check_in_tray();
        ASSERT_TRUE(poll_until(
            [&] {
                const auto shown = without_app_name(desktop->notifications());
                return std::ranges::find(shown, later_notice) != shown.end();
            },
            20s))
            << "the tray's later check posted nothing";
        // And its record, which the check writes before it posts.
        ASSERT_TRUE(program->wait_for_stderr("发现新版本: v" + later_version, 10s).has_value());
    }

    std::mutex offered_mutex;
    std::string offered;
    // Destroyed in reverse: the program ends before its desktop goes.
    std::optional<DesktopSession> desktop;
    TestSite site;
    std::optional<ProgramProcess> program;
};

TEST_F(UpdateCheckE2e, StartupCheckAnnouncesANewerVersionOnce) {
    start("4.2.0", true);
    // Five seconds, which whole-second stamps show as 5 or 6.
    const auto delay = wait_for_startup_check();
    ASSERT_TRUE(delay.has_value());
    EXPECT_GE(*delay, 5);
    EXPECT_LE(*delay, 6);
    ASSERT_TRUE(program->wait_for_stderr("发现新版本: v4.2.0", 15s).has_value());
    ASSERT_TRUE(desktop->wait_for_notifications(1, 10s));
    wait_for_later_tray_check();
    EXPECT_EQ(without_app_name(desktop->notifications()),
              (std::vector<NotifyCall>{newer_notice, later_notice}));
    EXPECT_EQ(messages_containing(*program, "发现新版本: v4.2.0"),
              std::vector<std::string>{"INFO korvessa_desktop 发现新版本: v4.2.0"});
}

TEST_F(UpdateCheckE2e, TwoQuickTrayPicksNotifyTwice) {
    start("4.2.0", true);
    wait_for_startup_check();
    ASSERT_TRUE(desktop->wait_for_notifications(1, 15s)) << "the start-up check posted nothing";

    for (int pick = 0; pick < 2; ++pick) {
        pick_check_in_tray();
    }
    ASSERT_TRUE(desktop->wait_for_notifications(3, 20s)) << "the tray picks posted too little";
    wait_for_later_tray_check();
    EXPECT_EQ(without_app_name(desktop->notifications()),
              (std::vector<NotifyCall>{newer_notice, newer_notice, newer_notice, later_notice}));
    EXPECT_EQ(messages_containing(*program, "托盘菜单触发：检查更新").size(), 2U + 1U);
    EXPECT_EQ(messages_containing(*program, "发现新版本: v4.2.0").size(), 3U);
}

TEST_F(UpdateCheckE2e, TheRunningVersionIsNoUpdate) {
    start("4.1.11", true);
    wait_for_startup_check();
    ASSERT_TRUE(program->wait_for_stderr("已是最新版本", 15s).has_value());
    wait_for_later_tray_check();
    EXPECT_EQ(without_app_name(desktop->notifications()), std::vector<NotifyCall>{later_notice})
        << "the start-up check posted nothing";
    EXPECT_EQ(messages_containing(*program, "发现新版本"),
              std::vector<std::string>{"INFO korvessa_desktop 发现新版本: v" + later_version})
        << "only the tray's check found one";
}

TEST_F(UpdateCheckE2e, WithTheSiteDownTheStartupCheckReportsTheErrorTwice) {
    start(std::nullopt);
    wait_for_startup_check();
    ASSERT_TRUE(program->wait_for_stderr(program_text::automatic_check_failed_record, 15s).has_value());
    const std::string error = "error sending request for url (" + manifest_url + ")";
    EXPECT_EQ(messages_containing(*program, error),
              (std::vector<std::string>{
                  "ERROR kvshell::updater failed to check for updates: " + error,
                  "ERROR korvessa_desktop " + program_text::check_failed_record + error,
                  "WARN korvessa_desktop " + program_text::automatic_check_failed_record + ": " + error}));
    EXPECT_TRUE(desktop->notifications().empty());
}

}  // namespace
}  // namespace korvessa::testing
