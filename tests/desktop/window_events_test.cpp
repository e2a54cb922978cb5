/*
 * Tests handle_window_event on close requests. When the shell hosts a tray that shows the icon
 * "main-tray", a close is prevented, the window is hidden, a notification is shown and a record is
 * logged. Otherwise the close is still prevented, but the program exits once, with no hide and no
 * notification. The WindowEvents fixture creates that icon in SetUp and wraps the recorder in a
 * kvshell::Window. Further tests check that the choice is made anew at each close, that other
 * event kinds are left alone, and that a failed hide or a failed notification leaves the other
 * effects in place.
 */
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
const std::string quit_record = "窗口关闭请求 → 退出程序（托盘图标未显示）";

class WindowEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::install_test_logger(); }

    // If the icon cannot be created, the test stops before its body. Its id must be "main-tray",
    // because the OnlyAnotherTraysIconEmbedded case shows that another id does not count.
    void SetUp() override { ASSERT_TRUE(shell_->create_tray_icon({.id = "main-tray"}).has_value()); }

    // Each call returns a fresh event, because prevented() is read per event.
    kvshell::WindowEvent close_request() { return {.kind = kvshell::WindowEventKind::close_requested}; }

    std::shared_ptr<RecordingShell> shell_ = RecordingShell::create();
    std::shared_ptr<testing::RecordingWindow> recorder_ = shell_->add_window("main");
    // Declared after recorder_, so it wraps a window that has already been added.
    kvshell::Window window_{recorder_};
};

TEST_F(WindowEvents, EveryCloseRequestHidesRecordsAndNotifies) {
    testing::StderrCapture capture;
    // Runs three closes. After close i every record holds exactly i entries, so each close acts
    // again instead of only the first.
    for (std::size_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const auto event = close_request();
        handle_window_event(window_, event);
        EXPECT_TRUE(event.close_request.prevented());
        // For i = 2 this expects {"hide", "hide"}.
        EXPECT_EQ(recorder_->calls(), std::vector<std::string>(i, "hide"));
        EXPECT_EQ(shell_->notifications(), std::vector<RecordedNotification>(i, hidden_notice));
        EXPECT_EQ(capture.messages(), std::vector<std::string>(i, close_record));
    }
    // No close in this loop ended the program.
    EXPECT_EQ(shell_->exits(), 0);
}

// Without a tray showing the program's icon a close ends the program, as the
// tray's quit does; the window is left for the shell's clean-up at exit.
struct NoTrayCase {
    const char* name;
    const char* tray_id;  // the icon created; none when null
    // Passed to set_tray_host; a host alone is not enough, it must also show the "main-tray" icon.
    bool tray_host;
};

class WindowEventsWithoutTray : public ::testing::TestWithParam<NoTrayCase> {
protected:
    static void SetUpTestSuite() { testing::install_test_logger(); }
};

TEST_P(WindowEventsWithoutTray, ACloseEndsTheProgramAndNotifiesNobody) {
    const auto& row = GetParam();
    auto shell = RecordingShell::create();
    // A null tray_id leaves the shell with no icon at all.
    if (row.tray_id != nullptr) {
        ASSERT_TRUE(shell->create_tray_icon({.id = row.tray_id}).has_value());
    }
    shell->set_tray_host(row.tray_host);
    auto recorder = shell->add_window("main");
    kvshell::Window window{recorder};
    testing::StderrCapture capture;
    const kvshell::WindowEvent event{.kind = kvshell::WindowEventKind::close_requested};
    handle_window_event(window, event);
    EXPECT_TRUE(event.close_request.prevented());
    EXPECT_EQ(shell->exits(), 1);
    EXPECT_TRUE(recorder->calls().empty());
    EXPECT_TRUE(shell->notifications().empty());
    EXPECT_EQ(capture.messages(), std::vector<std::string>{quit_record});
}

// These are three ways to lack the icon: no host, a host showing only another id, and a host with
// no icon created.
INSTANTIATE_TEST_SUITE_P(Cases, WindowEventsWithoutTray,
                         ::testing::Values(NoTrayCase{"NoTrayHost", "main-tray", false},
                                           NoTrayCase{"OnlyAnotherTraysIconEmbedded", "other-tray", true},
                                           NoTrayCase{"NoIconAtAll", nullptr, true}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// Each close asks anew: a tray host may come and go while the program runs.
TEST_F(WindowEvents, EachCloseFollowsWhetherTheTrayShowsTheIconAtThatMoment) {
    struct Step {
        bool tray_host;
        std::size_t hides;
        // A reference is enough here because it binds to namespace-scope strings that outlive
        // steps.
        const std::string& record;
        std::size_t notifications;
        int exits;
    };
    // Counts add up from the start of the test. Step two drops the host: hides and notifications
    // stay at 1 and exits becomes 1. Step three restores the host: hides and notifications reach
    // 2, while exits stays at 1.
    const Step steps[] = {
        {true, 1, close_record, 1, 0},
        {false, 1, quit_record, 1, 1},
        {true, 2, close_record, 2, 1},
    };
    testing::StderrCapture capture;
    for (const auto& step : steps) {
        shell_->set_tray_host(step.tray_host);
        handle_window_event(window_, close_request());
        EXPECT_EQ(recorder_->calls(), std::vector<std::string>(step.hides, "hide"));
        // Only the last record is compared, so each step checks the record of its own close.
        EXPECT_EQ(capture.messages().back(), step.record);
        EXPECT_EQ(shell_->notifications().size(), step.notifications);
        EXPECT_EQ(shell_->exits(), step.exits);
    }
}

TEST_F(WindowEvents, OtherEventsAreIgnored) {
    testing::StderrCapture capture;
    using enum kvshell::WindowEventKind;
    // destroyed is in this list too; only close_requested leads to any action.
    for (auto kind : {resized, moved, focused, destroyed, other}) {
        const kvshell::WindowEvent event{.kind = kind};
        handle_window_event(window_, event);
        // These events must leave their close request untouched.
        EXPECT_FALSE(event.close_request.prevented());
    }
    EXPECT_TRUE(recorder_->calls().empty());
    EXPECT_TRUE(shell_->notifications().empty());
    EXPECT_TRUE(capture.messages().empty());
}

TEST_F(WindowEvents, AFailedHideStillPreventsTheCloseAndNotifies) {
    // The hide fails, yet the notification is still expected, so the handler goes on past the
    // failed hide.
    recorder_->fail_operation("hide");
    const auto event = close_request();
    handle_window_event(window_, event);
    EXPECT_TRUE(event.close_request.prevented());
    EXPECT_EQ(shell_->notifications(), std::vector<RecordedNotification>{hidden_notice});
}

TEST_F(WindowEvents, AFailedNotificationIsDropped) {
    // The close is still prevented, the hide made and the record logged once, and the failed
    // notification adds no record.
    shell_->fail_notifications("no notification service");
    testing::StderrCapture capture;
    const auto event = close_request();
    handle_window_event(window_, event);
    EXPECT_TRUE(event.close_request.prevented());
    EXPECT_EQ(recorder_->calls(), std::vector<std::string>{"hide"});
    EXPECT_EQ(capture.messages(), std::vector<std::string>{close_record});
}

// The window's label plays no part: "preview" is hidden, and "main" gets no call.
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
