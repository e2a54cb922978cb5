/*
 * Tests setup_app on a kvshell::App built from a RecordingShell and an optional default icon. A
 * missing icon fails before any tray or job exists, and a tray creation error is returned word for
 * word. On success, one "main-tray" tray is built with a fixed menu, one job is queued, and a
 * completion line is logged; the injection line comes before it when a main window exists. Other
 * tests check that the tray copies the icon pixels, drops an icon whose buffer is too short, and
 * has handlers that reach quit and the show sequence.
 */
#include "desktop/setup.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "harness/log_capture.hpp"
#include "harness/recording_shell.hpp"

namespace korvessa {
namespace {

using testing::RecordingShell;

const std::string completion_record = "✅ 澜汐云帆桌面版 v4.1.11 启动完成";

class SetupApp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::install_test_logger(); }

    kvshell::App app_with_icon() { return kvshell::App(shell_->handle(), ImageView{pixels_, 2, 2}); }

    std::shared_ptr<RecordingShell> shell_ = RecordingShell::create();
    // A 2×2 RGBA image needs 16 bytes, four bytes for each of its four pixels.
    std::vector<std::uint8_t> pixels_ = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 0};
};

TEST_F(SetupApp, WithoutDefaultIconFailsBeforeBuildingAnything) {
    kvshell::App app(shell_->handle(), std::nullopt);
    testing::StderrCapture capture;
    auto result = setup_app(app);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "无法加载默认窗口图标");
    EXPECT_TRUE(shell_->trays().empty());
    EXPECT_EQ(shell_->pending_jobs(), 0u);
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SetupApp, ATrayFailureIsReturnedUnchanged) {
    shell_->fail_tray_creation("the tray facility is unavailable");
    auto app = app_with_icon();
    testing::StderrCapture capture;
    auto result = setup_app(app);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "the tray facility is unavailable");
    EXPECT_EQ(shell_->pending_jobs(), 0u);
    EXPECT_TRUE(capture.messages().empty());
}

TEST_F(SetupApp, BuildsTheTrayStartsTheUpdateCheckAndReportsCompletion) {
    auto app = app_with_icon();
    testing::StderrCapture capture;
    ASSERT_TRUE(setup_app(app).has_value());

    EXPECT_EQ(capture.messages(), std::vector<std::string>{completion_record});
    EXPECT_EQ(shell_->pending_jobs(), 1u);

    const auto trays = shell_->trays();
    ASSERT_EQ(trays.size(), 1u);
    const auto& spec = trays.front();
    EXPECT_EQ(spec.id, "main-tray");
    EXPECT_EQ(spec.tooltip, "澜汐云帆 v4.1.11");
    EXPECT_FALSE(spec.title.has_value());
    EXPECT_FALSE(spec.icon_as_template);
    EXPECT_FALSE(spec.show_menu_on_left_click);
    EXPECT_TRUE(spec.show_menu_on_right_click);
    EXPECT_TRUE(static_cast<bool>(spec.on_menu_event));
    EXPECT_TRUE(static_cast<bool>(spec.on_tray_icon_event));

    ASSERT_TRUE(spec.menu.has_value());
    std::vector<std::string> entries;
    // Entries that are not a MenuItem are separators, written as "---".
    for (const auto& entry : spec.menu->entries) {
        if (const auto* item = std::get_if<kvshell::MenuItem>(&entry)) {
            entries.push_back(item->id + ":" + item->text);
        } else {
            entries.push_back("---");
        }
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"show:打开主界面", "hide:隐藏窗口", "---",
                                                 "check_update:检查更新", "about:关于", "---", "quit:退出"}));
}

TEST_F(SetupApp, TheTrayOwnsItsCopyOfTheIcon) {
    auto app = app_with_icon();
    ASSERT_TRUE(setup_app(app).has_value());
    const std::vector<std::uint8_t> original = pixels_;
    // Overwriting the buffer after setup shows that the tray kept its own copy of the pixels.
    pixels_.assign(pixels_.size(), 0);  // the context's pixels change after the hook

    const auto trays = shell_->trays();
    ASSERT_EQ(trays.size(), 1u);
    ASSERT_TRUE(trays.front().icon.has_value());
    EXPECT_EQ(trays.front().icon->rgba, original);
    EXPECT_EQ(trays.front().icon->width, 2u);
    EXPECT_EQ(trays.front().icon->height, 2u);
}

TEST_F(SetupApp, AnIconThatCannotFormAnImageLeavesTheTrayWithout) {
    // Removing one byte leaves 15, one short of 2*2*4, so the image cannot be formed.
    pixels_.pop_back();
    kvshell::App app(shell_->handle(), ImageView{pixels_, 2, 2});
    ASSERT_TRUE(setup_app(app).has_value());
    const auto trays = shell_->trays();
    ASSERT_EQ(trays.size(), 1u);
    EXPECT_FALSE(trays.front().icon.has_value());
}

TEST_F(SetupApp, TheTrayHandlersReachTheMenuAndTheWindow) {
    auto window = shell_->add_window("main");
    auto app = app_with_icon();
    ASSERT_TRUE(setup_app(app).has_value());
    const auto spec = shell_->trays().front();

    auto handle = shell_->handle();
    spec.on_menu_event(handle, kvshell::MenuEvent{"quit"});
    // The "quit" menu event is counted as one exit.
    EXPECT_EQ(shell_->exits(), 1);

    kvshell::TrayIcon tray(spec.id, std::make_shared<kvshell::ShellHandle>(handle));
    // Calls made during setup are counted first, so only the handler's own calls are compared.
    const auto before = window->calls().size();
    spec.on_tray_icon_event(
        tray, {.kind = kvshell::TrayIconEventKind::double_click, .button = kvshell::MouseButton::left});
    const auto calls = window->calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
              (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

TEST_F(SetupApp, WithTheMainWindowInjectsBeforeReportingCompletion) {
    shell_->add_window("main");
    auto app = app_with_icon();
    testing::StderrCapture capture;
    ASSERT_TRUE(setup_app(app).has_value());
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"已注入 _blank 拦截器", completion_record}));
}

}  // namespace
}  // namespace korvessa
