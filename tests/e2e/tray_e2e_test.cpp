// The tray icon, its menu and hiding to the tray, driven as a user drives them:
// a window manager's close requests, pointer clicks on the icon in a real tray
// host, the menu picked with the keyboard; notifications go to a recorder.
#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/child_process.hpp"
#include "harness/desktop_session.hpp"
#include "harness/program_process.hpp"
#include "harness/program_texts.hpp"
#include "harness/test_site.hpp"
#include "harness/x_windows.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;

// Every wait in this file is bounded by the same thirty seconds.
constexpr auto timeout = 30s;
// The record the program writes on each close request; the close test counts it once per round.
constexpr const char* close_record = "窗口关闭请求 → 最小化到托盘";
// The notification expected after each hide, posted under the program's identifier.
const NotifyCall hidden_notification{program_text::identifier, "澜汐云帆",
                                     "已最小化到系统托盘，双击图标可重新打开"};

// X pointer button numbers as passed to `windows_.click`; button 3 is the one that opens the tray
// menu.
constexpr int left = 1;
constexpr int middle = 2;
constexpr int right = 3;

// Menu entries as the keyboard reaches them from a freshly opened menu
// (separators are skipped).
const std::vector<std::string> to_about{"Down", "Down", "Down", "Down", "Return"};
// One Down more than `to_about`, so Quit is the entry right after About.
const std::vector<std::string> to_quit{"Down", "Down", "Down", "Down", "Down", "Return"};

// Counts whole-record matches only, not records that merely contain `text`.
std::size_t count_of(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

// Each test gets its own desktop with a window manager, a notification recorder and a tray host,
// and a loopback site serving the page the program loads.
class Tray : public ::testing::Test {
protected:
    void SetUp() override {
        site_.serve("/index.html", "<!doctype html><title>site</title><p>korvessa test site</p>");
        site_.start();
    }

    // Starts the program and waits until its window and tray icon are there.
    void start(std::map<std::string, std::string> extra = {}) {
        // `merge` moves only keys that `extra` lacks, so the caller's values win over the
        // desktop's, and an empty value still overrides.
        auto variables = desktop_.environment();
        extra.merge(variables);
        ProgramOptions options;
        options.environment = std::move(extra);
        program_ = std::make_unique<ProgramProcess>(std::move(options));
        auto window = windows_.wait_for_title(program_text::window_title, timeout);
        ASSERT_TRUE(window) << "no main window";
        window_ = window->id;
        ASSERT_TRUE(windows_.wait_for_viewable(window_, true, timeout));
        auto icon = windows_.tray_icon_centre(timeout);
        ASSERT_TRUE(icon) << "no tray icon";
        icon_ = *icon;
        // The pointer is parked on the icon, so the later clicks, which name only a button, land
        // on it.
        windows_.move_pointer(icon_.first, icon_.second);
    }

    // A window that `info` no longer finds counts as not viewable.
    bool viewable() const {
        const auto window = windows_.info(window_);
        return window && window->viewable;
    }

    // Closes the window as the window manager does and waits until it is hidden
    // (withdrawn, not minimized: the tray shows the icon).
    void close_to_tray() {
        // The window must end up unmapped and not iconic: hiding to the tray withdraws it, and
        // minimizing would leave it iconified.
        windows_.request_close(window_);
        ASSERT_TRUE(windows_.wait_for_viewable(window_, false, timeout)) << "the window stayed mapped";
        EXPECT_FALSE(windows_.iconic(window_)) << "minimized instead of hidden";
    }

    void open_menu() {
        // The right click goes to the icon under the parked pointer; the wait makes the menu's
        // appearance the sign that the click was handled.
        windows_.click(right);
        ASSERT_TRUE(windows_.wait_for_popup_menu(true, timeout)) << "no menu after a right click";
    }

    void close_menu() {
        // Waiting until the menu is gone keeps it from holding the focus when a test reads the
        // active window next.
        windows_.keys({"Escape"});
        ASSERT_TRUE(windows_.wait_for_popup_menu(false, timeout));
    }

    // Read afresh on each call, so counts taken later include everything the program has written
    // since.
    std::vector<std::string> records() const { return log_messages(program_->stderr_lines()); }

    // Declared before `windows_`, which is built from its display; members are initialised in
    // declaration order.
    DesktopSession desktop_{{.window_manager = true, .notification_service = true, .tray_host = true}};
    TestSite site_;
    XWindows windows_{desktop_.display()};
    std::unique_ptr<ProgramProcess> program_;
    // Zero until `start` finds the main window.
    unsigned long window_ = 0;
    // The icon's centre in screen coordinates, which is also where the pointer rests.
    std::pair<int, int> icon_;
};

// Records 0 and 2 are the banner's rules around the starting record, so the injection record is
// index 3 and the completion record index 4.
TEST_F(Tray, NormalStartLogsTheHookRecordsAfterTheBanner) {
    start();
    ASSERT_TRUE(program_->wait_for_stderr(program_text::completion_record, timeout));
    const auto logged = records();
    ASSERT_GE(logged.size(), 5U);
    EXPECT_EQ(logged[1], program_text::starting_record);
    // A missing injection record leaves `injected` at `end`, which is after `completed`, so the
    // ordering check fails.
    const auto injected = std::find(logged.begin(), logged.end(), program_text::injection_record);
    const auto completed = std::find(logged.begin(), logged.end(), program_text::completion_record);
    ASSERT_NE(completed, logged.end());
    EXPECT_LT(injected, completed) << "the injection record must come before the completion record";
    EXPECT_EQ(completed - logged.begin(), 4)
        << "the completion record must follow the banner and the injection";
}

TEST_F(Tray, EveryCloseRequestHidesTheWindowWithARecordAndANotification) {
    start();
    // Each round adds exactly one close record and one notification; rounds 2 and 3 first bring
    // the window back with a double left click.
    for (std::size_t round = 1; round <= 3; ++round) {
        if (round > 1) {
            windows_.click(left, 2);
            ASSERT_TRUE(windows_.wait_for_viewable(window_, true, timeout)) << "round " << round;
        }
        close_to_tray();
        // The count waited for is the running total, so round 3 waits for a third notification.
        ASSERT_TRUE(desktop_.wait_for_notifications(round, timeout)) << "round " << round;
        ASSERT_TRUE(program_->wait_for_stderr(close_record, timeout));
        EXPECT_EQ(count_of(records(), close_record), round);
        EXPECT_EQ(desktop_.notifications().size(), round);
        EXPECT_EQ(desktop_.notifications().back(), hidden_notification);
    }
    EXPECT_TRUE(program_->running());
}

// A double click with any button brings the hidden window back above another
// window that has taken the focus meanwhile.
class DoubleClick : public Tray, public ::testing::WithParamInterface<int> {};

TEST_P(DoubleClick, OnTheTrayIconShowsRaisesAndFocusesTheWindow) {
    start();
    close_to_tray();
    // A 1600x900 message window at the origin covers the 1280x800 main window and takes the focus
    // while it is hidden.
    const pid_t cover =
        spawn_process_group({.argv = {"xmessage", "-geometry", "1600x900+0+0", "cover"},
                             .environment = {"PATH=" + inherited_path(), "DISPLAY=" + desktop_.display()}});
    const auto covering = windows_.wait_for_title("xmessage", timeout);
    ASSERT_TRUE(covering);
    ASSERT_TRUE(windows_.wait_for_viewable(covering->id, true, timeout));

    windows_.click(GetParam(), 2);
    EXPECT_TRUE(windows_.wait_for_viewable(window_, true, timeout));
    EXPECT_EQ(windows_.active_window(), window_);
    const auto stacking = windows_.stacking_order();
    // The stacking list runs from bottom to top, so being above the cover means a later position.
    const auto main_at = std::find(stacking.begin(), stacking.end(), window_);
    const auto cover_at = std::find(stacking.begin(), stacking.end(), covering->id);
    EXPECT_NE(main_at, stacking.end());
    EXPECT_GT(main_at, cover_at) << "the main window is not above the covering window";
    // The cover is stopped with two seconds' grace.
    stop_process_group(cover, 2s);
}

// The right button is left out because it opens the menu instead.
INSTANTIATE_TEST_SUITE_P(Buttons, DoubleClick, ::testing::Values(left, middle),
                         [](const auto& param_info) { return param_info.param == left ? "Left" : "Middle"; });

// A single left or middle click changes nothing. The right click that follows
// it is handled after it, so once the menu is up the click has had its effect.
struct SingleClickCase {
    const char* name;
    int button;
    bool hidden_first;
    friend void PrintTo(const SingleClickCase& c, std::ostream* out) { *out << c.name; }
};

class SingleClick : public Tray, public ::testing::WithParamInterface<SingleClickCase> {};

TEST_P(SingleClick, OnTheTrayIconChangesNothing) {
    const auto& c = GetParam();
    start();
    // The start-up check logs its failure (the site serves no manifest) five
    // seconds in; counted from here, the records are the click's alone.
    ASSERT_TRUE(program_->wait_for_stderr(program_text::automatic_check_failed_record, timeout));
    if (c.hidden_first) {
        close_to_tray();
        ASSERT_TRUE(desktop_.wait_for_notifications(1, timeout));
    }
    const auto records_before = records().size();
    const auto active_before = windows_.active_window();

    windows_.click(c.button);
    // The menu opening is the barrier: the single click was handled before it, so its effects can
    // be checked now.
    open_menu();

    // A shown window stays shown and a hidden one stays hidden.
    EXPECT_EQ(viewable(), !c.hidden_first);
    if (!c.hidden_first) {
        // The menu is closed only for the shown window, whose focus is compared; for a hidden one
        // the menu stays up until the program ends.
        close_menu();
        EXPECT_EQ(windows_.active_window(), active_before);
    }
    EXPECT_EQ(records().size(), records_before);
    // With `hidden_first` the one notification is the hide's own, so the click added none.
    EXPECT_EQ(desktop_.notifications().size(), c.hidden_first ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(Buttons, SingleClick,
                         ::testing::Values(SingleClickCase{"LeftOnShownWindow", left, false},
                                           SingleClickCase{"LeftOnHiddenWindow", left, true},
                                           SingleClickCase{"MiddleOnHiddenWindow", middle, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Tray, RightClickOpensTheMenuAtThePointer) {
    start();
    ASSERT_FALSE(windows_.popup_menu_shown());
    open_menu();
    const auto menu = windows_.popup_menu();
    ASSERT_TRUE(menu);
    // The menu has a corner at the pointer: the pointer lies on its edge or within it.
    const auto [x, y] = icon_;
    // One pixel of slack below the corner: for a menu at 100,200 sized 150x80, x may run from 99
    // to 250 and y from 199 to 280.
    EXPECT_TRUE(x >= menu->x - 1 && x <= menu->x + menu->width && y >= menu->y - 1 &&
                y <= menu->y + menu->height)
        << "menu at " << menu->x << "," << menu->y << " size " << menu->width << "x" << menu->height
        << ", pointer at " << x << "," << y;
    close_menu();
    EXPECT_TRUE(program_->running());
}

TEST_F(Tray, AboutPostsTheVersionAndTheSite) {
    start();
    open_menu();
    windows_.keys(to_about);
    // The About record comes before its notification is waited for.
    ASSERT_TRUE(program_->wait_for_stderr("托盘菜单触发：关于", timeout));
    ASSERT_TRUE(desktop_.wait_for_notifications(1, timeout));
    EXPECT_EQ(desktop_.notifications().front(),
              (NotifyCall{program_text::identifier, "澜汐云帆桌面版",
                          std::string("版本 v4.1.11\n官方网站: ") + KORVESSA_TEST_ORIGIN}));
    EXPECT_TRUE(program_->running());
}

TEST_F(Tray, QuitLeavesTheTrayAndExitsWithCodeZero) {
    start();
    open_menu();
    windows_.keys(to_quit);
    // Quit must end the process with code 0, take the icon out of the tray, and log its menu
    // record exactly once.
    EXPECT_EQ(program_->wait_for_exit(timeout), 0);
    EXPECT_TRUE(windows_.wait_for_no_tray_icon(timeout));
    const auto logged = records();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(count_of(logged, "托盘菜单触发：退出"), 1U);
}

TEST_F(Tray, AtWarnLevelTheHookLogsNothingAndTheTrayStillWorks) {
    // At warn level no INFO line may appear, yet hiding and the double click still work.
    start({{"KORVESSA_LOG", "warn"}});
    close_to_tray();
    ASSERT_TRUE(desktop_.wait_for_notifications(1, timeout));
    EXPECT_EQ(desktop_.notifications().front(), hidden_notification);
    windows_.click(left, 2);
    ASSERT_TRUE(windows_.wait_for_viewable(window_, true, timeout));
    for (const auto& line : program_->stderr_lines()) {
        EXPECT_EQ(line.find(" INFO "), std::string::npos) << line;
    }
}

TEST(SetupHook, AContextWithoutAWindowIconEndsStartUpWithExitCode101) {
    // No notification service: this program is expected to fail at set-up before posting anything.
    DesktopSession desktop({.window_manager = true, .notification_service = false, .tray_host = true});
    auto environment = desktop.environment();
    ProgramProcess program({.executable = KORVESSA_E2E_NO_ICON_PROGRAM, .environment = environment});
    ASSERT_EQ(program.wait_for_exit(timeout), 101);
    const auto lines = program.stderr_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              program_text::setup_failure + "error encountered during setup hook: 无法加载默认窗口图标");
    for (const auto& message : log_messages(lines)) {
        EXPECT_NE(message, program_text::injection_record);
        EXPECT_NE(message, program_text::completion_record);
    }
    // A zero timeout looks for the icon once, without waiting.
    EXPECT_FALSE(XWindows(desktop.display()).tray_icon_centre(0ms)) << "a tray icon was left behind";
}

}  // namespace
}  // namespace korvessa::testing
