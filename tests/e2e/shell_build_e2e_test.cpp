// Start-up faults of the shell's build: an updater endpoint that is not https,
// task workers that the system cannot start.
#include <chrono>
#include <regex>
#include <string>
#include <vector>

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

// Every thread gets a 256 MiB stack within 8 GiB of address space: start-up
// itself fits, 256 workers (the most the runtime starts) do not.
const std::vector<std::string> few_thread_stacks{"prlimit", "--stack=268435456", "--as=8589934592"};

TEST(ShellBuild, WorkersTheSystemCannotStartEndStartUpWithExitCode101) {
    DesktopSession desktop;
    auto environment = desktop.environment();
    environment["KORVESSA_WORKER_THREADS"] = "100000";
    ProgramProcess program({.launcher = few_thread_stacks, .environment = environment});
    EXPECT_EQ(program.wait_for_exit(30s), 101);
    const auto lines = program.stderr_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("error while running korvessa desktop application: "
                                                          "unable to start task worker [0-9]+ of 256: "
                                                          "Resource temporarily unavailable")))
        << lines.back();
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("terminate called"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace korvessa::testing
