/*
 * Tests the tray menu from two sides. build_tray_menu must return its fixed entries in order, each
 * item enabled and with no accelerator. handle_tray_menu_click must have exactly the effects
 * listed for the clicked id. Each click case gets a fresh RecordingShell with a window "main" and
 * captures stderr. It then compares log records, window calls, notifications, exits and pending
 * jobs as whole values, so any extra effect fails. Ids must match exactly: a change of case, a
 * trailing blank, a prefix, a longer id, an empty id or an unknown id must do nothing.
 */
#include "desktop/tray_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "harness/log_capture.hpp"
#include "harness/recording_shell.hpp"

namespace korvessa {
namespace {

using testing::RecordedNotification;
using testing::RecordingShell;

TEST(TrayMenu, HasTheFixedEntriesInDisplayOrder) {
    auto menu = build_tray_menu();
    // On failure the error text is printed and the test stops before menu is dereferenced.
    ASSERT_TRUE(menu.has_value()) << menu.error();

    struct Expected {
        std::string id;  // empty: a separator
        std::string text;
    };
    // There are seven rows: five items, plus a separator after hide and another after about.
    const std::vector<Expected> expected{{"show", "打开主界面"},
                                         {"hide", "隐藏窗口"},
                                         {"", ""},
                                         {"check_update", "检查更新"},
                                         {"about", "关于"},
                                         {"", ""},
                                         {"quit", "退出"}};
    // ASSERT, not EXPECT: the loop reads menu->entries[i] for every expected row, so a shorter
    // menu must stop the test here.
    ASSERT_EQ(menu->entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& entry = menu->entries[i];
        // An empty id marks a separator row, for which only the variant alternative is checked.
        if (expected[i].id.empty()) {
            EXPECT_TRUE(std::holds_alternative<kvshell::Separator>(entry));
            continue;
        }
        // This stops the test before std::get, which throws when the entry holds a Separator.
        ASSERT_TRUE(std::holds_alternative<kvshell::MenuItem>(entry));
        const auto& item = std::get<kvshell::MenuItem>(entry);
        EXPECT_EQ(item.id, expected[i].id);
        EXPECT_EQ(item.text, expected[i].text);
        EXPECT_TRUE(item.enabled);
        EXPECT_FALSE(item.accelerator.has_value());
    }
}

// One menu id and everything the click should leave behind.
struct MenuClickCase {
    // The name generator of the instantiation returns this value. gtest accepts only letters,
    // digits and underscores there, so ids such as "about " or "" cannot serve as names.
    std::string name;
    std::string id;
    // Every expectation field defaults to empty or zero, so a case that sets only name and id
    // asserts that the click has no effect at all.
    std::vector<std::string> window_calls;
    std::vector<RecordedNotification> notifications;
    int exits = 0;
    // This is compared with the shell's pending_jobs count after the click.
    std::size_t spawned_tasks = 0;
    std::vector<std::string> records;
};

// gtest finds this through argument-dependent lookup and prints a failing case by its id in
// quotes, so blanks and the empty id stay visible.
void PrintTo(const MenuClickCase& c, std::ostream* out) {
    *out << "menu id \"" << c.id << "\"";
}

class TrayMenuClick : public ::testing::TestWithParam<MenuClickCase> {
protected:
    // Runs once before the first test of the suite; each test then captures stderr itself.
    static void SetUpTestSuite() { testing::install_test_logger(); }

    // Members are initialised in declaration order, so shell_ exists before add_window is called
    // on it; each test gets a fresh pair.
    std::shared_ptr<RecordingShell> shell_ = RecordingShell::create();
    std::shared_ptr<testing::RecordingWindow> window_ = shell_->add_window("main");
};

TEST_P(TrayMenuClick, HasExactlyItsEffects) {
    const auto& expected = GetParam();
    auto handle = shell_->handle();
    // The capture starts before the click so that what the click logs is included.
    testing::StderrCapture capture;

    handle_tray_menu_click(handle, kvshell::MenuEvent{expected.id});

    EXPECT_EQ(capture.messages(), expected.records);
    EXPECT_EQ(window_->calls(), expected.window_calls);
    EXPECT_EQ(shell_->notifications(), expected.notifications);
    EXPECT_EQ(shell_->exits(), expected.exits);
    EXPECT_EQ(shell_->pending_jobs(), expected.spawned_tasks);
    // No click case may leave a tray icon in the shell.
    EXPECT_TRUE(shell_->trays().empty());
}

// Expected body of the about notification; EachAboutClickBuildsItsNotificationAnew reuses it.
const std::string about_body = std::string("版本 v4.1.11\n官方网站: ") + KORVESSA_TEST_ORIGIN;

INSTANTIATE_TEST_SUITE_P(
    Ids, TrayMenuClick,
    ::testing::Values(
        MenuClickCase{.name = "show", .id = "show", .window_calls = {"show", "unminimize", "set_focus"}},
        MenuClickCase{.name = "hide", .id = "hide", .window_calls = {"hide"}},
        MenuClickCase{.name = "check_update",
                      .id = "check_update",
                      .spawned_tasks = 1,
                      .records = {"托盘菜单触发：检查更新"}},
        MenuClickCase{.name = "about",
                      .id = "about",
                      .notifications = {{"澜汐云帆桌面版", about_body}},
                      .records = {"托盘菜单触发：关于"}},
        MenuClickCase{.name = "quit", .id = "quit", .exits = 1, .records = {"托盘菜单触发：退出"}},
        MenuClickCase{.name = "upper_case", .id = "Show"}, MenuClickCase{.name = "shouting", .id = "QUIT"},
        MenuClickCase{.name = "trailing_blank", .id = "about "},
        MenuClickCase{.name = "prefix", .id = "check"}, MenuClickCase{.name = "longer", .id = "quit_app"},
        MenuClickCase{.name = "empty", .id = ""}, MenuClickCase{.name = "other_menu", .id = "reload"}),
    [](const auto& param_info) { return param_info.param.name; });

// This fixture adds no window; a test that needs one adds it itself.
class TrayMenuWithoutWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::install_test_logger(); }
    std::shared_ptr<RecordingShell> shell_ = RecordingShell::create();
};

// With no window named "main", show and hide log nothing and have no other effect.
TEST_F(TrayMenuWithoutWindow, ShowAndHideDoNothing) {
    auto handle = shell_->handle();
    testing::StderrCapture capture;
    handle_tray_menu_click(handle, kvshell::MenuEvent{"show"});
    handle_tray_menu_click(handle, kvshell::MenuEvent{"hide"});
    EXPECT_TRUE(capture.messages().empty());
    EXPECT_TRUE(shell_->notifications().empty());
    EXPECT_EQ(shell_->exits(), 0);
    EXPECT_EQ(shell_->pending_jobs(), 0u);
}

// The window's web views include "inspector" besides "main", and hide must then make no call on
// it.
TEST_F(TrayMenuWithoutWindow, HideSkipsAWindowThatHostsOtherWebViews) {
    auto window = shell_->add_window("main");
    window->set_webview_labels({"main", "inspector"});
    auto handle = shell_->handle();
    handle_tray_menu_click(handle, kvshell::MenuEvent{"hide"});
    EXPECT_TRUE(window->calls().empty());
}

// Every notification fails in this test, yet the click returns normally and logs exactly its one
// record.
TEST_F(TrayMenuWithoutWindow, AboutIsLoggedAndAFailedNotificationDropped) {
    shell_->fail_notifications("no notification service");
    auto handle = shell_->handle();
    testing::StderrCapture capture;
    handle_tray_menu_click(handle, kvshell::MenuEvent{"about"});
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"托盘菜单触发：关于"});
}

// Two clicks give two jobs and two records, so an earlier pending check does not swallow a later
// click.
TEST_F(TrayMenuWithoutWindow, EachUpdateCheckClickStartsItsOwnTask) {
    auto handle = shell_->handle();
    testing::StderrCapture capture;
    handle_tray_menu_click(handle, kvshell::MenuEvent{"check_update"});
    handle_tray_menu_click(handle, kvshell::MenuEvent{"check_update"});
    EXPECT_EQ(shell_->pending_jobs(), 2u);
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"托盘菜单触发：检查更新", "托盘菜单触发：检查更新"}));
}

TEST_F(TrayMenuWithoutWindow, EachAboutClickBuildsItsNotificationAnew) {
    auto handle = shell_->handle();
    handle_tray_menu_click(handle, kvshell::MenuEvent{"about"});
    handle_tray_menu_click(handle, kvshell::MenuEvent{"about"});
    const auto shown = shell_->notifications();
    ASSERT_EQ(shown.size(), 2u);
    // Both notifications are equal and carry the shared body, so the second click rebuilds the
    // same text.
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[1].body, about_body);
}

}  // namespace
}  // namespace korvessa
