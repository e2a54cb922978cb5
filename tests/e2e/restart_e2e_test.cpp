// The program's restart: the instance it starts takes over from it, with its
// standard error and nothing else of it.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/desktop_session.hpp"
#include "harness/program_process.hpp"
#include "harness/test_site.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;

TEST(Restart, TheNewInstanceHasTheStandardStreamsAloneAndASessionOfItsOwn) {
    DesktopSession desktop;
    TestSite site;
    site.serve("/index.html", "<!doctype html><title>site</title><p>korvessa test site</p>");
    site.start();
    const auto marker =
        std::filesystem::temp_directory_path() / fmt::format("korvessa-restart-{}", ::getpid());
    std::filesystem::remove(marker);
    auto environment = desktop.environment();
    environment["KORVESSA_E2E_RESTART_MARKER"] = marker.string();
    ProgramProcess program(ProgramOptions{.executable = KORVESSA_E2E_RESTART_ONCE_PROGRAM,
                                          .environment = std::move(environment)});

    // The new instance writes on the standard error that the first one was given.
    const auto line = program.wait_for_stderr("restarted instance: ", 60s);
    std::filesystem::remove(marker);
    ASSERT_TRUE(line) << "the restarted instance wrote nothing where the first one writes";
    EXPECT_EQ(program.stderr_lines().at(*line),
              "restarted instance: descriptors 0 1 2; standard input /dev/null; own session yes");
    EXPECT_EQ(program.wait_for_exit(30s), 0);
}

}  // namespace
}  // namespace korvessa::testing
