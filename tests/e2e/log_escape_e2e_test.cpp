// Text from outside reaches the log, but not the terminal's controls: a
// manifest whose platform key carries a carriage return, an erase-screen and a
// window-title sequence is logged with those written as visible escapes. Nor can
// its length break the log filter.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "harness/desktop_session.hpp"
#include "harness/poll.hpp"
#include "harness/program_process.hpp"
#include "harness/test_pages.hpp"
#include "harness/test_site.hpp"
#include "harness/x_windows.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;

bool has_control_character(const std::string& line) {
    return std::any_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

TEST(LogEscapes, AManifestsControlCharactersReachTheLogAsVisibleEscapes) {
    DesktopSession desktop;
    TestSite site;
    site.serve("/index.html", "<!doctype html><title>site</title>");
    site.serve("/desktop/updates/latest.json",
               R"({"version":"4.2.0","platforms":{)"
               R"("windows-x86_64":{"url":"https://d.example/a.exe","signature":"c2ln"},)"
               R"("x\r\u001b[2J\u001b]0;owned\u0007":{"url":"https://d.example/b.exe","signature":"c2ln"}}})",
               "application/json");
    site.start();
    auto environment = desktop.environment();
    environment["KORVESSA_LOG"] = "info,kvshell=debug";
    ProgramProcess program(ProgramOptions{.environment = environment});

    const auto found = program.wait_for_stderr("parsed release response", 30s);
    ASSERT_TRUE(found) << "no record of the manifest";
    const auto lines = program.stderr_lines();
    EXPECT_NE(lines[*found].find(R"(x\r\x1b[2J\x1b]0;owned\x07)"), std::string::npos) << lines[*found];
    for (const auto& line : lines) {
        EXPECT_FALSE(has_control_character(line)) << line;
    }
}

// Lines from `first` on that contain `text`.
std::size_t lines_containing(const ProgramProcess& program, const std::string& text, std::size_t first = 0) {
    const auto lines = program.stderr_lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())), lines.end(),
                      [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// Every record passes a message pattern; the offered version puts 100,000 letters
// into the records of the page's check and of the start-up check.
TEST(LogFilter, APatternOverAVeryLongVersionKeepsTheProgramUp) {
    const std::string version = "4.2.0-" + std::string(100'000, 'a');
    DesktopSession desktop({.notification_service = true});
    TestSite site;
    site.serve("/commands.js", read_test_page("commands.js"), "text/javascript; charset=utf-8");
    site.serve(
        "/index.html",
        R"(<!doctype html><html><head><meta charset="utf-8"><script src="/commands.js"></script>)"
        R"(</head><body><script>)"
        R"(korvessaCommands.settle('check_for_updates').then(function (result) {)"
        R"( korvessaCommands.report({ kind: 'check', result: result }); });)"
        R"(window.addEventListener('mousedown', function () { korvessaCommands.settle('quit_app'); }, true);)"
        R"(</script></body></html>)");
    site.serve(
        "/desktop/updates/latest.json",
        R"({"version":")" + version +
            R"(","platforms":{"windows-x86_64":{"url":"https://d.example/a.exe","signature":"c2ln"}}})",
        "application/json");
    site.start();
    auto environment = desktop.environment();
    environment["KORVESSA_LOG"] = "info/.*";
    ProgramProcess program(
        ProgramOptions{.executable = KORVESSA_E2E_SITE_COMMANDS_PROGRAM, .environment = environment});

    const std::string found = "发现新版本: v" + version;
    ASSERT_TRUE(program.wait_for_stderr(R"("cmd":"check_for_updates","resolved":true)", 60s))
        << "the page's check did not settle";
    EXPECT_GE(lines_containing(program, found), 1U);
    const auto startup_check = program.wait_for_stderr("启动 5 秒后自动检查更新...", 30s);
    ASSERT_TRUE(startup_check);
    ASSERT_TRUE(poll_until([&] { return lines_containing(program, found, *startup_check) >= 1; }, 30s))
        << "the start-up check did not log the version";
    EXPECT_TRUE(program.running());

    const XWindows x(desktop.display());
    const auto window = x.wait_for_title("澜汐云帆", 30s);
    ASSERT_TRUE(window.has_value());
    // Off the screen's centre, where the pointer starts: a move must move it.
    x.move_pointer(window->x + window->width / 3, window->y + window->height / 3);
    x.click(1);
    EXPECT_EQ(program.wait_for_exit(30s), 0);
    EXPECT_EQ(lines_containing(program, "用户主动退出"), 1U);
}

}  // namespace
}  // namespace korvessa::testing
