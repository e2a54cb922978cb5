#include "desktop/window_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/log_capture.hpp"
#include "harness/recording_shell.hpp"

namespace korvessa {
namespace {

using testing::RecordedNotification;
using testing::RecordingShell;

const RecordedNotification hidden_notice{"澜汐云帆", "已最小化到系统托盘，双击图标可重新打开"};
const std::string close_record = "窗口关闭请求 → 最小化到托盘";

class WindowEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::install_test_logger(); }

    kvshell::WindowEvent close_request() { return {.kind = kvshell::WindowEventKind::close_requested}; }

    std::shared_ptr<RecordingShell> shell_ = RecordingShell::create();
    std::shared_ptr<testing::RecordingWindow> recorder_ = shell_->add_window("main");
    kvshell::Window window_{recorder_};
};

TEST_F(WindowEvents, EveryCloseRequestHidesRecordsAndNotifies) {
    testing::StderrCapture capture;
    for (std::size_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const auto event = close_request();
        handle_window_event(window_, event);
        EXPECT_TRUE(event.close_request.prevented());
        EXPECT_EQ(recorder_->calls(), std::vector<std::string>(i, "hide"));
        EXPECT_EQ(shell_->notifications(), std::vector<RecordedNotification>(i, hidden_notice));
        EXPECT_EQ(capture.messages(), std::vector<std::string>(i, close_record));
    }
    EXPECT_TRUE(shell_->exit_codes().empty());
}

TEST_F(WindowEvents, OtherEventsAreIgnored) {
    testing::StderrCapture capture;
    using enum kvshell::WindowEventKind;
    for (auto kind : {resized, moved, focused, destroyed, other}) {
        const kvshell::WindowEvent event{.kind = kind};
        handle_window_event(window_, event);
        EXPECT_FALSE(event.close_request.prevented());
    }
    EXPECT_TRUE(recorder_->calls().empty());
    EXPECT_TRUE(shell_->notifications().empty());
    EXPECT_TRUE(capture.messages().empty());
}

TEST_F(WindowEvents, AFailedHideStillPreventsTheCloseAndNotifies) {
    recorder_->fail_operation("hide");
    const auto event = close_request();
    handle_window_event(window_, event);
    EXPECT_TRUE(event.close_request.prevented());
    EXPECT_EQ(shell_->notifications(), std::vector<RecordedNotification>{hidden_notice});
}

TEST_F(WindowEvents, AFailedNotificationIsDropped) {
    shell_->fail_notifications("no notification service");
    testing::StderrCapture capture;
    const auto event = close_request();
    handle_window_event(window_, event);
    EXPECT_TRUE(event.close_request.prevented());
    EXPECT_EQ(recorder_->calls(), std::vector<std::string>{"hide"});
    EXPECT_EQ(capture.messages(), std::vector<std::string>{close_record});
}

TEST_F(WindowEvents, AWindowOfAnyLabelIsHiddenToTheTray) {
    auto other = shell_->add_window("preview");
    kvshell::Window other_window{other};
    const auto event = close_request();
    handle_window_event(other_window, event);
    EXPECT_TRUE(event.close_request.prevented());
    EXPECT_EQ(other->calls(), std::vector<std::string>{"hide"});
    EXPECT_TRUE(recorder_->calls().empty());
}

}  // namespace
}  // namespace korvessa
