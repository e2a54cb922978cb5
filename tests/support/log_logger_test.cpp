#include "support/log_logger.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvessa::log {
namespace {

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

TEST(LoggerTest, FilterTextOfTheInputsDecidesWhatIsWritten) {
    Written written;
    const Logger logger(written.inputs("warn,korvessa_desktop::updates=debug/found"));
    EXPECT_EQ(logger.max_level(), Level::debug);
    const auto now = std::chrono::system_clock::now();
    logger.write(Level::info, "korvessa_desktop", "found nothing", now);
    logger.write(Level::warn, "korvessa_desktop", "found a fault", now);
    logger.write(Level::debug, "korvessa_desktop::updates", "found a release", now);
    logger.write(Level::warn, "other", "missing", now);
    ASSERT_EQ(written.lines.size(), 2U);
    EXPECT_TRUE(written.lines[0].ends_with("korvessa_desktop] found a fault\n")) << written.lines[0];
    EXPECT_TRUE(written.lines[1].ends_with("korvessa_desktop::updates] found a release\n")) << written.lines[1];
}

TEST(LoggerTest, FaultsAreWrittenAsWarningsWhenTheLoggerIsBuilt) {
    Written written;
    const Logger logger(written.inputs("info,a=b=c"));
    EXPECT_EQ(logger.max_level(), Level::info);
    EXPECT_EQ(written.lines, std::vector<std::string>{"warning: invalid logging spec 'a=b=c', ignoring it\n"});
}

TEST(LogMacroTest, ARefusedRecordNeverFormatsItsArguments) {
    // The installed logger outlives the test, and so must its sink.
    static Written written;
    (void)install_logger(written.inputs("info"));
    ASSERT_EQ(max_level(), Level::info);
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
