// Text from outside reaches the log, but not the terminal's controls: a
// manifest whose platform key carries a carriage return, an erase-screen and a
// window-title sequence, one whose download address carries their C1 forms,
// and a redirect whose Location holds a lone C1 byte (no UTF-8) are logged with
// those written as visible escapes. Nor can a version's length break the log filter.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "harness/desktop_session.hpp"
#include "harness/poll.hpp"
#include "harness/program_process.hpp"
#include "harness/test_pages.hpp"
#include "harness/test_site.hpp"
#include "harness/x_windows.hpp"
#include "support/utf8.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;

// A C0 control, DEL, a C1 control (0xC2 0x80–0x9F) or a byte that is no part of valid UTF-8.
bool has_terminal_control(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        const auto next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7f || (byte == 0xc2 && next >= 0x80 && next <= 0x9f)) {
            return true;
        }
    }
    return !is_valid_utf8(line);
}

std::string manifest_with_platform(const std::string& key, const std::string& url) {
    return R"({"version":"4.2.0","platforms":{)"
           R"("windows-x86_64":{"url":")" +
           url + R"(","signature":"c2ln"},")" + key +
           R"(":{"url":"https://d.example/b.exe","signature":"c2ln"}}})";
}

TEST(LogEscapes, TextFromOutsideReachesTheLogWithItsControlsAsVisibleEscapes) {
    const std::string manifest_path = "/desktop/updates/latest.json";
    // Off TLS, so that the program refuses the hop without following it.
    const std::string plain_target = std::string("http://") + KORVESSA_TEST_HOST +
                                     ":9/\x9b"
                                     "2J";
    const struct {
        std::string name;
        std::function<void(TestSite&)> serve;
        std::string record;   // a record that must show the escapes
        std::string escaped;  // what it shows
        std::string outcome;  // the check's last record, after every record of its answer
    } cases[] = {
        {"ControlsInAPlatformKey",
         [&](TestSite& site) {
             site.serve(
                 manifest_path,
                 manifest_with_platform(R"(x\r\u001b[2J\u001b]0;owned\u0007)", "https://d.example/a.exe"),
                 "application/json");
         },
         "parsed release response", R"(x\r\x1b[2J\x1b]0;owned\x07)", "发现新版本: v4.2.0"},
        {"C1ControlsInTheDownloadAddress",
         [&](TestSite& site) {
             site.serve(manifest_path,
                        manifest_with_platform("linux-x86_64",
                                               R"(https://d.example/\u009b2J\u009b1;1H\u009d0;OWNED\u009c)"),
                        "application/json");
         },
         "update response:", R"("url":"https://d.example/\u{9b}2J\u{9b}1;1H\u{9d}0;OWNED\u{9c}")",
         "发现新版本: v4.2.0"},
        {"LoneC1ByteInARedirect",
         [&](TestSite& site) {
             site.server().Get(manifest_path, [&](const httplib::Request&, httplib::Response& response) {
                 response.status = 302;
                 response.set_header("Location", plain_target);
             });
         },
         "error following redirect for url (",
         R"(error following redirect for url (http://)" + std::string(KORVESSA_TEST_HOST) + R"(:9/\x9b2J))",
         "自动检查更新失败: error following redirect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopSession desktop;
        TestSite site;
        site.serve("/index.html", "<!doctype html><title>site</title>");
        c.serve(site);
        site.start();
        auto environment = desktop.environment();
        environment["KORVESSA_LOG"] = "info,kvshell=debug";
        ProgramProcess program(ProgramOptions{.environment = environment});

        const auto found = program.wait_for_stderr(c.record, 30s);
        ASSERT_TRUE(found) << "no record " << c.record;
        ASSERT_TRUE(program.wait_for_stderr(c.outcome, 30s)) << "no record " << c.outcome;
        const auto lines = program.stderr_lines();
        EXPECT_NE(lines[*found].find(c.escaped), std::string::npos)
            << ::testing::PrintToString(lines[*found]);
        for (const auto& line : lines) {
            EXPECT_FALSE(has_terminal_control(line)) << ::testing::PrintToString(line);
        }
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
