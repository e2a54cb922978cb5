/*
 * Tests find_main_window and show_main_window against a RecordingShell. In the cases shown, a
 * window is found only when it is labelled "main" and holds a single webview labelled "main".
 * show_main_window is expected to call show, unminimize and set_focus in that order, go on past
 * any failing step, and make no calls when the window does not qualify.
 */
#include "desktop/main_window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/recording_shell.hpp"

namespace korvessa {
namespace {

using testing::RecordingShell;

struct LookupCase {
    std::string name;
    std::string window_label;
    std::vector<std::string> webview_labels;
    bool found;
};

class FindMainWindow : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FindMainWindow, AcceptsOnlyAPlainMainWindow) {
    const auto& c = GetParam();
    auto shell = RecordingShell::create();
    // set_webview_labels replaces the webview labels the window gets by default.
    shell->add_window(c.window_label)->set_webview_labels(c.webview_labels);
    auto found = find_main_window(shell->handle());
    ASSERT_EQ(found.has_value(), c.found);
    if (found) {
        EXPECT_EQ(found->label(), "main");
    }
}

// The last argument names each instance after the case's name field.
INSTANTIATE_TEST_SUITE_P(Windows, FindMainWindow,
                         ::testing::Values(LookupCase{"plain", "main", {"main"}, true},
                                           LookupCase{"second_webview", "main", {"main", "inspector"}, false},
                                           LookupCase{"hosted_elsewhere", "host", {"main"}, false},
                                           LookupCase{"no_main_webview", "settings", {"settings"}, false}),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(FindMainWindowWithoutWindows, FindsNothing) {
    auto shell = RecordingShell::create();
    EXPECT_FALSE(find_main_window(shell->handle()).has_value());
}

// Each failing step in turn: the other two are still carried out.
class ShowMainWindowFailure : public ::testing::TestWithParam<std::string> {};

TEST_P(ShowMainWindowFailure, DoesNotStopTheNextStep) {
    auto shell = RecordingShell::create();
    auto window = shell->add_window("main");
    window->fail_operation(GetParam());
    show_main_window(shell->handle());
    // calls() records attempted operations, including the one made to fail, so the full sequence
    // shows that no step was skipped.
    EXPECT_EQ(window->calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

INSTANTIATE_TEST_SUITE_P(Steps, ShowMainWindowFailure, ::testing::Values("show", "unminimize", "set_focus"));

TEST(ShowMainWindow, WithEveryStepFailingStillTriesEach) {
    auto shell = RecordingShell::create();
    auto window = shell->add_window("main");
    for (const char* step : {"show", "unminimize", "set_focus"}) {
        window->fail_operation(step);
    }
    show_main_window(shell->handle());
    EXPECT_EQ(window->calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

TEST(ShowMainWindow, LeavesAWindowWithAnExtraWebViewAlone) {
    auto shell = RecordingShell::create();
    auto window = shell->add_window("main");
    window->set_webview_labels({"main", "inspector"});
    show_main_window(shell->handle());
    EXPECT_TRUE(window->calls().empty());
}

}  // namespace
}  // namespace korvessa
