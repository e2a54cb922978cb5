/*
 * Tests that handle_tray_icon_event brings the main window back only on a double click. One test
 * is run once per mouse button, and each run must leave the calls show, unminimize and set_focus
 * in that order. The other test replays every other event kind and expects no window call,
 * notification or exit. Both tests build a TrayIcon with main_tray_id and a ShellHandle copied
 * from a RecordingShell. That shell's window "main" records each call made on it.
 */
#include "desktop/tray_icon.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/recording_shell.hpp"

namespace korvessa {
namespace {

using testing::RecordingShell;

// A double click, with any button, brings the window back through show_main_window.
class TrayIconDoubleClick : public ::testing::TestWithParam<kvshell::MouseButton> {};

TEST_P(TrayIconDoubleClick, ShowsUnminimizesAndFocusesInOrder) {
    auto shell = RecordingShell::create();
    auto window = shell->add_window("main");
    // The icon carries main_tray_id, the same id the double-click event gives, so the cases differ
    // only in the button.
    kvshell::TrayIcon tray(std::string(main_tray_id),
                           std::make_shared<kvshell::ShellHandle>(shell->handle()));
    kvshell::TrayIconEvent event{.kind = kvshell::TrayIconEventKind::double_click,
                                 .id = std::string(main_tray_id),
                                 .button = GetParam()};
    handle_tray_icon_event(tray, event);
    // The whole vector is compared, so a missing, repeated or reordered call fails the test.
    EXPECT_EQ(window->calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

// Each of the three values runs ShowsUnminimizesAndFocusesInOrder once.
INSTANTIATE_TEST_SUITE_P(Buttons, TrayIconDoubleClick,
                         ::testing::Values(kvshell::MouseButton::left, kvshell::MouseButton::right,
                                           kvshell::MouseButton::middle));

TEST(TrayIconEvents, OtherThanDoubleClickChangeNothing) {
    auto shell = RecordingShell::create();
    auto window = shell->add_window("main");
    kvshell::TrayIcon tray(std::string(main_tray_id),
                           std::make_shared<kvshell::ShellHandle>(shell->handle()));
    using enum kvshell::TrayIconEventKind;
    std::vector<kvshell::TrayIconEvent> events;
    for (auto button :
         {kvshell::MouseButton::left, kvshell::MouseButton::right, kvshell::MouseButton::middle}) {
        for (auto state : {kvshell::ButtonState::down, kvshell::ButtonState::up}) {
            // Three buttons times two states give six click events, and none of them sets an id.
            events.push_back({.kind = click, .button = button, .button_state = state});
        }
    }
    events.push_back({.kind = enter});
    events.push_back({.kind = move});
    events.push_back({.kind = leave});
    for (const auto& event : events) {
        handle_tray_icon_event(tray, event);
    }
    // This is checked once after all nine events, so a stray call from any one of them fails the
    // test.
    EXPECT_TRUE(window->calls().empty());
    EXPECT_TRUE(shell->notifications().empty());
    EXPECT_EQ(shell->exits(), 0);
}

}  // namespace
}  // namespace korvessa
