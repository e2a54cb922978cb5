// A close request on a desktop whose window manager runs but where no tray host
// shows the icon: the window is minimized, never hidden for good, and no
// notification points at the missing icon.
#include <algorithm>
#include <chrono>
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

constexpr auto timeout = 30s;
constexpr const char* window_title = "澜汐云帆";
constexpr const char* minimized_record = "窗口关闭请求 → 最小化窗口（托盘图标未显示）";
constexpr const char* tray_record = "窗口关闭请求 → 最小化到托盘";
constexpr const char* newer_summary = "澜汐云帆 - 有新版本";

class CloseWithoutTray : public ::testing::Test {
protected:
    void SetUp() override {
        site_.serve("/index.html", "<!doctype html><title>site</title><p>korvessa test site</p>");
        // The start-up check's notification, five seconds after start, marks the
        // point by which a notification about the close would have arrived.
        site_.serve("/desktop/updates/latest.json",
                    R"({"version":"4.2.0","platforms":{"windows-x86_64":)"
                    R"({"url":"https://d.example/a.exe","signature":"c2ln"}}})",
                    "application/json");
        site_.start();
        program_ = std::make_unique<ProgramProcess>(ProgramOptions{.environment = desktop_.environment()});
        const auto window = windows_.wait_for_title(window_title, timeout);
        ASSERT_TRUE(window) << "no main window";
        window_ = window->id;
        ASSERT_TRUE(windows_.wait_for_viewable(window_, true, timeout));
    }

    std::size_t count_of(const std::string& record) const {
        const auto messages = log_messages(program_->stderr_lines());
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), record));
    }

    DesktopSession desktop_{{.window_manager = true, .notification_service = true}};
    TestSite site_;
    XWindows windows_{desktop_.display()};
    std::unique_ptr<ProgramProcess> program_;
    unsigned long window_ = 0;
};

TEST_F(CloseWithoutTray, MinimizesTheWindowAndSendsNoTrayNotification) {
    windows_.request_close(window_);
    ASSERT_TRUE(program_->wait_for_stderr(minimized_record, timeout));
    EXPECT_TRUE(windows_.wait_for_iconic(window_, true, timeout)) << "the window was not minimized";
    EXPECT_FALSE(windows_.info(window_)->viewable);

    ASSERT_TRUE(desktop_.wait_for_notifications(1, timeout)) << "the start-up check did not notify";
    const auto notifications = desktop_.notifications();
    ASSERT_EQ(notifications.size(), 1U);
    EXPECT_EQ(notifications.front().summary, newer_summary);
    EXPECT_EQ(count_of(tray_record), 0U);
    EXPECT_TRUE(program_->running());
}

TEST_F(CloseWithoutTray, TheMinimizedWindowComesBackFromTheWindowManagerEveryTime) {
    for (std::size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        windows_.request_close(window_);
        ASSERT_TRUE(windows_.wait_for_iconic(window_, true, timeout));
        windows_.activate(window_);
        ASSERT_TRUE(windows_.wait_for_viewable(window_, true, timeout)) << "the window stayed lost";
        EXPECT_FALSE(windows_.iconic(window_));
        EXPECT_EQ(count_of(minimized_record), round);
    }
    EXPECT_TRUE(program_->running());
}

}  // namespace
}  // namespace korvessa::testing
