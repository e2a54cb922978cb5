// The shell refuses to be built with an updater endpoint that is not https.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "harness/desktop_session.hpp"
#include "harness/program_process.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;

TEST(ShellBuild, AnInsecureUpdaterEndpointEndsStartUpWithExitCode101) {
    DesktopSession desktop;
    ProgramProcess program({.executable = KORVESSA_E2E_INSECURE_ENDPOINT_PROGRAM,

                            .environment = desktop.environment()});
    EXPECT_EQ(program.wait_for_exit(30s), 101);
    const auto lines = program.stderr_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "error while running korvessa desktop application: "
              "The configured updater endpoint must use a secure protocol like `https`.");
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("启动完成"), std::string::npos) << "the setup hook ran: " << line;
    }
}

}  // namespace
}  // namespace korvessa::testing
