// A close request on a desktop whose window manager runs, with and without a
// tray host: without one nothing could bring a hidden window back, so the close
// ends the program (exit code 0, no notification about a missing icon); with
// one the window goes to the tray as before.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/desktop_session.hpp"
#include "harness/program_process.hpp"
#include "harness/test_site.hpp"
#include "harness/x_windows.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;

// Bounds every wait on the program, its window, its tray icon and its notifications.
constexpr auto timeout = 30s;
constexpr const char* window_title = "澜汐云帆";
constexpr const char* app_id = "com.korvessa.desktop";
// These are the same records the handler's unit tests expect; here they are counted in the
// program's stderr.
const std::string quit_record = "窗口关闭请求 → 退出程序（托盘图标未显示）";
const std::string tray_record = "窗口关闭请求 → 最小化到托盘";
// Summary of the start-up check's notification; it is the only one expected without a tray host.
constexpr const char* newer_summary = "澜汐云帆 - 有新版本";
// App id, summary and body that the notification service must receive after a close with a tray
// host.
const NotifyCall hidden_notification{app_id, "澜汐云帆", "已最小化到系统托盘，双击图标可重新打开"};

class CloseRequest : public ::testing::Test {
protected:
    // Only the derived fixtures construct this, and each one chooses whether the desktop session
    // runs a tray host.
    explicit CloseRequest(bool tray_host)
        : desktop_({.window_manager = true, .notification_service = true, .tray_host = tray_host}),
          tray_host_(tray_host) {}

    void SetUp() override {
        site_.serve("/index.html", "<!doctype html><title>site</title><p>korvessa test site</p>");
        // The start-up check's notification, five seconds after start, shows that
        // the program's notifications reach the desktop before the close.
        site_.serve("/desktop/updates/latest.json",
                    R"({"version":"4.2.0","platforms":{"windows-x86_64":)"
                    R"({"url":"https://d.example/a.exe","signature":"c2ln"}}})",
                    "application/json");
        // The site serves before the program starts, because SetUp then waits for the start-up
        // check's notification.
        site_.start();
        program_ = std::make_unique<ProgramProcess>(ProgramOptions{.environment = desktop_.environment()});
        const auto window = windows_.wait_for_title(window_title, timeout);
        ASSERT_TRUE(window) << "no main window";
        window_ = window->id;
        // Waits until the window is mapped, so that the close request targets a shown window.
        ASSERT_TRUE(windows_.wait_for_viewable(window_, true, timeout));
        // An icon can appear only when a host runs; without one this wait would just time out.
        if (tray_host_) {
            ASSERT_TRUE(windows_.tray_icon_centre(timeout)) << "no tray icon";
        }
        // One notification must arrive before any test acts, so later checks start from a count of
        // one.
        ASSERT_TRUE(desktop_.wait_for_notifications(1, timeout)) << "the start-up check did not notify";
    }

    // Counts exact matches among the messages parsed from stderr so far, so 1 means the record was
    // logged once.
    std::size_t count_of(const std::string& record) const {
        const auto messages = log_messages(program_->stderr_lines());
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), record));
    }

    // Keeps only the summaries, in the order the notifications arrived.
    std::vector<std::string> summaries() const {
        std::vector<std::string> texts;
        for (const auto& notification : desktop_.notifications()) {
            texts.push_back(notification.summary);
        }
        return texts;
    }

    DesktopSession desktop_;
    bool tray_host_;
    TestSite site_;
    XWindows windows_{desktop_.display()};
    std::unique_ptr<ProgramProcess> program_;
    // X window id of the main window, 0 until SetUp finds it.
    unsigned long window_ = 0;
};

class WithoutATrayHost : public CloseRequest {
protected:
    WithoutATrayHost() : CloseRequest(false) {}
};

TEST_F(WithoutATrayHost, ACloseEndsTheProgramWithoutANotification) {
    windows_.request_close(window_);
    // The close must end the program with exit code 0.
    EXPECT_EQ(program_->wait_for_exit(timeout), 0);
    EXPECT_EQ(count_of(quit_record), 1U);
    EXPECT_EQ(count_of(tray_record), 0U);
    // Only the start-up check's summary may appear, so the close added no notification.
    EXPECT_EQ(summaries(), std::vector<std::string>{newer_summary}) << "a notification about the close";
}

class WithATrayHost : public CloseRequest {
protected:
    WithATrayHost() : CloseRequest(true) {}
};

TEST_F(WithATrayHost, ACloseStillHidesTheWindowToTheTray) {
    windows_.request_close(window_);
    // The window must become unmapped, and only then is the second notification, the one about the
    // tray, awaited.
    ASSERT_TRUE(windows_.wait_for_viewable(window_, false, timeout)) << "the window stayed mapped";
    ASSERT_TRUE(desktop_.wait_for_notifications(2, timeout)) << "no notification about the tray";
    EXPECT_EQ(desktop_.notifications().back(), hidden_notification);
    EXPECT_EQ(count_of(tray_record), 1U);
    EXPECT_EQ(count_of(quit_record), 0U);
    // The close hid the window and left the program running.
    EXPECT_TRUE(program_->running());
}

}  // namespace
}  // namespace korvessa::testing
