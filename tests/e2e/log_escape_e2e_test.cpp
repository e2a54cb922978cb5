// Text from outside reaches the log, but not the terminal's controls: a
// manifest whose platform key carries a carriage return, an erase-screen and a
// window-title sequence is logged with those written as visible escapes.
#include <algorithm>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "harness/desktop_session.hpp"
#include "harness/program_process.hpp"
#include "harness/test_site.hpp"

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

}  // namespace
}  // namespace korvessa::testing
