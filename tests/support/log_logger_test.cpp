/*
 * Tests the Logger built from LoggerInputs. Its filter text decides which records reach the sink
 * and what max_level reports. A fault in the filter text is written to the same sink as a warning
 * while the logger is built. filter_text_from_variable turns an environment value into filter
 * text, and descriptor_sink writes a line to a file descriptor without ending the process when the
 * reader is gone. install_logger keeps the first logger for the process, and the KV_ macros skip
 * building a refused record.
 */
#include "support/log_logger.hpp"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace korvessa::log {
namespace {

// Builds inputs that never colour, see no environment variables, report no terminal, and append
// each written line to lines. The sink captures this, so a Written must outlive every logger built
// from its inputs.
struct Written {
    std::vector<std::string> lines;
    LoggerInputs inputs(std::string filter) {
        return LoggerInputs{
            .filter_text = std::move(filter),
            .style = ColourStyle::never,
            .environment = [](std::string_view) { return std::optional<std::string>{}; },
            .stderr_is_terminal = false,
            .sink = [this](std::string_view line) { lines.emplace_back(line); },
        };
    }
};

// warn is the default level, the updates target is raised to debug, and the text after / must
// occur in the message, as the dropped "missing" line shows.
TEST(LoggerTest, FilterTextOfTheInputsDecidesWhatIsWritten) {
    Written written;
    const Logger logger(written.inputs("warn,korvessa_desktop::updates=debug/found"));
    // max_level is the most verbose level that any directive admits, here debug from the target
    // directive rather than the default warn.
    EXPECT_EQ(logger.max_level(), Level::debug);
    const auto now = std::chrono::system_clock::now();
    logger.write(Level::info, "korvessa_desktop", "found nothing", now);
    logger.write(Level::warn, "korvessa_desktop", "found a fault", now);
    logger.write(Level::debug, "korvessa_desktop::updates", "found a release", now);
    logger.write(Level::warn, "other", "missing", now);
    // The info record fails the default warn level, and "missing" passes the level but fails the
    // /found text, which leaves two lines.
    ASSERT_EQ(written.lines.size(), 2U);
    EXPECT_TRUE(written.lines[0].ends_with("korvessa_desktop] found a fault\n")) << written.lines[0];
    EXPECT_TRUE(written.lines[1].ends_with("korvessa_desktop::updates] found a release\n"))
        << written.lines[1];
}

// A directive that fails to parse is skipped and reported, and the remaining directives still
// apply, so the level stays info.
TEST(LoggerTest, FaultsAreWrittenAsWarningsWhenTheLoggerIsBuilt) {
    const std::pair<std::string, std::string> cases[] = {
        {"info,a=b=c", "warning: invalid logging spec 'a=b=c', ignoring it\n"},
        // The filter text quoted in a fault has its controls written as escapes.
        {"info,a\x1b[2J=b=\u009bc", "warning: invalid logging spec 'a\\x1b[2J=b=\\u{9b}c', ignoring it\n"},
    };
    for (const auto& [filter, warning] : cases) {
        Written written;
        const Logger logger(written.inputs(filter));
        EXPECT_EQ(logger.max_level(), Level::info);
        // The warning is the only line written, and it goes through the sink, not anywhere else.
        EXPECT_EQ(written.lines, std::vector<std::string>{warning});
    }
}

struct VariableCase {
    const char* value;  // nullptr: the variable is unset
    std::string filter_text;
};

// A null value stands for an unset variable. An empty value is kept as empty text, while any
// malformed UTF-8 (overlong, surrogate, above range, cut short) replaces the whole text with
// "info", not just the bad directive.
TEST(FilterVariableTest, UnsetOrNotUnicodeMeansInfoAndAnythingElseIsKept) {
    const VariableCase cases[] = {
        {nullptr, "info"},
        {"", ""},
        {"warn", "warn"},
        {"info/更新", "info/更新"},
        {"\xff", "info"},
        {"info,\xc0\xafx=debug", "info"},  // overlong form
        {"\xed\xa0\x80", "info"},          // surrogate
        {"\xf4\x90\x80\x80", "info"},      // beyond U+10FFFF
        {"info/\xe6\x9b", "info"},         // cut short
    };
    for (const auto& [value, filter_text] : cases) {
        EXPECT_EQ(filter_text_from_variable(value), filter_text) << (value ? value : "(unset)");
    }
}

// EXPECT_EXIT runs this in a child with SIGPIPE at its default action, so the child only exits 0
// if it survives the write to the pipe with no reader and leaves no SIGPIPE pending. Exit code 2
// marks a failed pipe, 3 a short or wrong read, and 4 a pending SIGPIPE.
TEST(DescriptorSinkTest, WritesTheWholeLineAndSurvivesAReaderThatLeft) {
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_DFL);
            int fds[2];
            if (::pipe(fds) != 0) {
                std::_Exit(2);
            }
            const std::string line = "[2026-03-05T07:08:09Z INFO  korvessa_desktop] 一行\n";
            descriptor_sink(fds[1])(line);
            std::string read_back(line.size() + 1, '\0');
            const ssize_t got = ::read(fds[0], read_back.data(), read_back.size());
            if (got != static_cast<ssize_t>(line.size()) || read_back.substr(0, line.size()) != line) {
                std::_Exit(3);
            }
            ::close(fds[0]);
            descriptor_sink(fds[1])(line);  // nobody reads: the line is lost, the process goes on
            sigset_t pending;
            sigpending(&pending);
            std::_Exit(sigismember(&pending, SIGPIPE) == 1 ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// install_logger sets one logger for the whole process, and its sink points at this static, so the
// lines live past the test.
TEST(LogMacroTest, ARefusedRecordNeverFormatsItsArguments) {
    // The installed logger outlives the test, and so must its sink.
    static Written written;
    (void)install_logger(written.inputs("info"));
    ASSERT_EQ(max_level(), Level::info);

    // The first logger stays: a second one is refused with the fatal text.
    Written second;
    // A second install returns an error carrying that text and leaves the first logger and its
    // info level in place.
    const auto again = install_logger(second.inputs("trace"));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "Builder::init should not be called after logger initialized");
    EXPECT_EQ(max_level(), Level::info);
    // The counter shows that argument() runs only for KV_INFO: the refused KV_DEBUG never
    // evaluated it, and the admitted line shows the value 1.
    int evaluated = 0;
    const auto argument = [&evaluated] { return ++evaluated; };
    KV_DEBUG("refused {}", argument());
    EXPECT_EQ(evaluated, 0);
    KV_INFO("admitted {}", argument());
    EXPECT_EQ(evaluated, 1);
    ASSERT_FALSE(written.lines.empty());
    EXPECT_TRUE(written.lines.back().ends_with("] admitted 1\n"));
}

}  // namespace
}  // namespace korvessa::log
