/*
 * Tests start_detached_process and the two ways the shell ends itself. A started child finds a
 * bare name on PATH, gets its arguments verbatim and has no descriptors open beyond 0 to 2, with
 * standard output and error either discarded to /dev/null or inherited from the caller. Children
 * report by writing a record file and renaming it into place, while the test polls for the file to
 * appear. end_process_now and fail_fatally run in death tests that check that buffered standard
 * error is flushed and that atexit handlers do not run.
 */
#include "shell/process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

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
    // With sh -c, the word after the script becomes $0 (the record path) and the rest become "$@";
    // each argument is printed followed by "|", then renamed into place so the record appears only
    // whole. The expected "a b||\"q\"|" shows the space, the empty argument and the quotes all
    // kept.
    const std::string script = "printf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"";
    ASSERT_TRUE(
        start_detached_process("sh", {"-c", script, record.string(), "a b", "", "\"q\""}).has_value());
    ASSERT_TRUE(korvessa::testing::poll_until([&] { return fs::exists(record); }, std::chrono::seconds(10)));
    EXPECT_EQ(read_file(record), "a b||\"q\"|");
}

// A descriptor of this process for the time of a test.
class Descriptor {
public:
    // Owns one descriptor and closes it on destruction only if it is not negative, so a failed
    // open's -1 is never closed.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Points this process's standard output and error at `file` while it lives.
class RedirectedOutput {
public:
    // The saved copies of descriptors 1 and 2 are duplicated at 3 or above with close-on-exec, so
    // no child inherits them; stdio is flushed first so earlier buffered output still goes to the
    // old target. The destructor restores both, then the members close the file and the copies.
    explicit RedirectedOutput(const fs::path& file)
        : file_(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)),
          saved_out_(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)),
          saved_err_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(file_.get(), STDOUT_FILENO);
        ::dup2(file_.get(), STDERR_FILENO);
    }
    ~RedirectedOutput() {
        ::dup2(saved_out_.get(), STDOUT_FILENO);
        ::dup2(saved_err_.get(), STDERR_FILENO);
    }
    RedirectedOutput(const RedirectedOutput&) = delete;
    RedirectedOutput& operator=(const RedirectedOutput&) = delete;

private:
    Descriptor file_;
    Descriptor saved_out_;
    Descriptor saved_err_;
};

struct StreamsCase {
    std::string name;
    OutputStreams output;
    bool output_is_callers;  // otherwise /dev/null
};

void PrintTo(const StreamsCase& row, std::ostream* out) {
    *out << row.name;
}

class StartedProcessDescriptors : public ::testing::TestWithParam<StreamsCase> {};

// The child looks at its own descriptors with shell built-ins only, which open
// none, and writes what it found with its standard output and error.
TEST_P(StartedProcessDescriptors, AreTheStandardStreamsAlone) {
    const auto& row = GetParam();
    const TemporaryFolder folder("korvessa-process-");
    const auto record = folder.path() / "record";
    const auto callers_output = folder.path() / "output";
    // Neither close-on-exec: one as low as the system gives, one far above it.
    const Descriptor low(::open("/dev/null", O_RDONLY));
    const Descriptor high(::fcntl(low.get(), F_DUPFD, 200));
    ASSERT_GE(low.get(), 3);
    ASSERT_GE(high.get(), 200);
    // Only shell built-ins test /proc/self/fd/3 to 1023, so the shell opens nothing that would
    // show up. readlink runs as its own process, so /proc/$$ is used to name the shell's
    // descriptors rather than readlink's. An empty list before the first "|" means that neither
    // the low nor the high descriptor was passed on.
    const std::string script =
        "n=3; open=; while [ \"$n\" -le 1023 ]; do [ -e /proc/self/fd/$n ] && open=\"$open $n\"; "
        "n=$((n + 1)); done; "
        "printf '%s|%s|%s' \"$open\" \"$(readlink /proc/$$/fd/1)\" \"$(readlink /proc/$$/fd/2)\" "
        "> \"$0.tmp\" && mv \"$0.tmp\" \"$0\"";
    {
        // The redirection lasts only while the child is started, so an inheriting child keeps the
        // file while the test's own output returns to its usual place before polling.
        const RedirectedOutput redirected(callers_output);
        ASSERT_TRUE(start_detached_process("sh", {"-c", script, record.string()}, row.output).has_value());
    }
    ASSERT_TRUE(korvessa::testing::poll_until([&] { return fs::exists(record); }, std::chrono::seconds(10)));
    const std::string output = row.output_is_callers ? callers_output.string() : "/dev/null";
    EXPECT_EQ(read_file(record), "|" + output + "|" + output);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartedProcessDescriptors,
                         ::testing::Values(StreamsCase{"Installer", OutputStreams::discarded, false},
                                           StreamsCase{"Restart", OutputStreams::inherited, true}),
                         [](const auto& test_case) { return test_case.param.name; });

TEST(StartDetachedProcess, ReportsAProgramThatIsNotThere) {
    // The error is the system's text for a missing file.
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
    // The buffer is static because stdio keeps using it until the process ends; full buffering
    // holds the line back, so the death test sees it only if the call flushes.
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
    // The message must appear alone on one line, ending in a newline, and the exit code is
    // fatal_exit_code, not the handler's 99.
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
