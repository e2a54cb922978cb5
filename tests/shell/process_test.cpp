#include "shell/process.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness/child_process.hpp"
#include "harness/minisign_signer.hpp"
#include "harness/poll.hpp"
#include "shell/process_exit.hpp"

namespace kvshell {
namespace {

namespace fs = std::filesystem;
using korvessa::testing::read_file;
using korvessa::testing::TemporaryFolder;

TEST(StartDetachedProcess, LooksABareNameUpOnPathAndPassesTheArgumentsAsTheyAre) {
    const TemporaryFolder folder("korvessa-process-");
    const auto record = folder.path() / "record";
    const std::string script = "printf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"";
    ASSERT_TRUE(
        start_detached_process("sh", {"-c", script, record.string(), "a b", "", "\"q\""}).has_value());
    ASSERT_TRUE(korvessa::testing::poll_until([&] { return fs::exists(record); }, std::chrono::seconds(10)));
    EXPECT_EQ(read_file(record), "a b||\"q\"|");
}

TEST(StartDetachedProcess, ReportsAProgramThatIsNotThere) {
    const auto started = start_detached_process("/nonexistent/msiexec.exe", {});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), "No such file or directory");
}

// An exit handler that would change the exit code, had it run.
constexpr int exit_handler_code = 99;
[[noreturn]] void exit_handler() {
    ::_exit(exit_handler_code);
}

// Standard error fully buffered: only a flush gets the line out.
void buffer_stderr_and_register_exit_handler() {
    static char buffer[4096];
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
    std::atexit(exit_handler);
}

TEST(EndProcessNow, FlushesTheStandardStreamsAndEndsWithoutExitHandlers) {
    EXPECT_EXIT(
        {
            buffer_stderr_and_register_exit_handler();
            std::fputs("last record\n", stderr);
            end_process_now(7);
        },
        ::testing::ExitedWithCode(7), "^last record\n$");
}

TEST(FailFatally, WritesTheMessageAndEndsWith101WithoutExitHandlers) {
    EXPECT_EXIT(
        {
            buffer_stderr_and_register_exit_handler();
            fail_fatally("error while running korvessa desktop application: no display");
        },
        ::testing::ExitedWithCode(fatal_exit_code),
        "^error while running korvessa desktop application: no display\n$");
}

}  // namespace
}  // namespace kvshell
