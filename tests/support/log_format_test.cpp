/*
 * Tests format_log_line, which turns a level, a target, a message and a time point into one line
 * ending in a newline. The line holds a bracketed UTC stamp in whole seconds, a level padded to
 * five characters, the target, and then the message. Each line break in the message starts a
 * continuation line indented by four blanks. Control bytes and C1 code points in the message
 * become visible escapes. The last argument adds ANSI colour, and only the brackets and the level
 * field get it.
 */
#include "support/log_format.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace korvessa::testing {
namespace {

using log::Level;
using namespace std::chrono;

// 2026-03-05 07:08:09.750 UTC
const system_clock::time_point sample_time =
    sys_days{year{2026} / 3 / 5} + hours{7} + minutes{8} + seconds{9} + milliseconds{750};

// Uncoloured layout: "[", the stamp with no fraction and a trailing Z, a blank, the level field,
// the target, "] ", the message and "\n".
TEST(LogLineTest, PlainLineHasBracketedStampLevelAndTarget) {
    EXPECT_EQ(log::format_log_line(Level::info, "korvessa_desktop", "澜汐云帆桌面版 v4.1.11 启动中...",
                                   sample_time, false),
              "[2026-03-05T07:08:09Z INFO  korvessa_desktop] 澜汐云帆桌面版 v4.1.11 启动中...\n");
}

// The level name is padded to five characters and then followed by a separating blank, so "INFO"
// gets two blanks after it and "ERROR" gets one.
TEST(LogLineTest, LevelFieldIsFiveWide) {
    const std::pair<Level, std::string_view> fields[] = {
        {Level::error, "ERROR "}, {Level::warn, "WARN  "},  {Level::info, "INFO  "},
        {Level::debug, "DEBUG "}, {Level::trace, "TRACE "},
    };
    for (const auto& [level, field] : fields) {
        const std::string line = log::format_log_line(level, "t", "m", sample_time, false);
        EXPECT_EQ(line, "[2026-03-05T07:08:09Z " + std::string(field) + "t] m\n");
    }
}

// Every line after the first gets four blanks in front, even one that already starts with a blank,
// and only one newline ends the whole record.
TEST(LogLineTest, ContinuationLinesAreIndentedByFourBlanks) {
    EXPECT_EQ(log::format_log_line(Level::warn, "kvshell", "first\nsecond\n third", sample_time, false),
              "[2026-03-05T07:08:09Z WARN  kvshell] first\n    second\n     third\n");
}

TEST(LogLineTest, ControlCharactersOfTheMessageAreWrittenAsVisibleEscapes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a\rb", "a\\rb"},
        {"a\tb", "a\\tb"},
        {std::string_view("\0", 1), "\\x00"},
        {"\x01\x07\x08\x0b\x0c\x1f", "\\x01\\x07\\x08\\x0b\\x0c\\x1f"},
        {"\x7f", "\\x7f"},
        // Erase-screen and window-title sequences lose their introducer.
        {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
        // So do their C1 forms, and a lone C1 byte, which is no UTF-8.
        {"\u009b2J\u009d0;owned\u009c", "\\u{9b}2J\\u{9d}0;owned\\u{9c}"},
        {"url (https://d.example/\x9b"
         "2J)",
         "url (https://d.example/\\x9b2J)"},
        // A blank, printable ASCII, a backslash and UTF-8 text pass unchanged.
        {" ~\\发现新版本", " ~\\发现新版本"},
    };
    // Every case is checked at debug level, whose field "DEBUG " fills the whole width, with
    // colour off.
    for (const auto& [message, written] : cases) {
        EXPECT_EQ(log::format_log_line(Level::debug, "t", message, sample_time, false),
                  "[2026-03-05T07:08:09Z DEBUG t] " + std::string(written) + "\n");
    }
}

// Only \n splits the record, so the \r of a "\r\n" pair stays at the end of the first line as the
// text \r, and the ESC after b is escaped on the continuation line.
TEST(LogLineTest, LineBreakStaysAndEscapesFollowOnTheContinuationLine) {
    EXPECT_EQ(log::format_log_line(Level::info, "t", "a\r\nb\x1b", sample_time, false),
              "[2026-03-05T07:08:09Z INFO  t] a\\r\n    b\\x1b\n");
}

// With colour on, the formatter's own ESC sequences are written raw, while the ESC that opens the
// message's sequence is still written as the text \x1b.
TEST(LogLineTest, ColouredLineKeepsItsOwnEscapesAndEscapesTheMessages) {
    EXPECT_EQ(log::format_log_line(Level::warn, "t", "\x1b[31mred", sample_time, true),
              "\x1b[90m[\x1b[0m2026-03-05T07:08:09Z \x1b[33mWARN \x1b[0m t\x1b[90m]\x1b[0m \\x1b[31mred\n");
}

// The fraction is cut off, not rounded: 59.999 seconds still gives :59. The default time point
// gives the epoch stamp.
TEST(LogLineTest, TimeStampDropsTheFractionAndIsUtc) {
    const std::pair<system_clock::time_point, std::string_view> stamps[] = {
        {system_clock::time_point{}, "1970-01-01T00:00:00Z"},
        {sys_days{year{2000} / 2 / 29} + hours{23} + minutes{59} + seconds{59} + milliseconds{999},
         "2000-02-29T23:59:59Z"},
        {sys_days{year{2026} / 12 / 31} + seconds{1}, "2026-12-31T00:00:01Z"},
    };
    for (const auto& [when, stamp] : stamps) {
        EXPECT_EQ(log::format_log_line(Level::info, "t", "m", when, false),
                  "[" + std::string(stamp) + " INFO  t] m\n");
    }
}

// Only the brackets (code 90) and the five-wide level field are wrapped in colour, and each
// wrapped part ends with a reset. The trailing pad of "INFO " and "WARN " stays inside the colour,
// and the separating blank, the stamp and the target stay outside it. ERROR uses bold red (1;31).
TEST(LogLineTest, ColourMarksBracketsAndPaddedLevelOnly) {
    EXPECT_EQ(log::format_log_line(Level::error, "korvessa_desktop", "失败", sample_time, true),
              "\x1b[90m[\x1b[0m2026-03-05T07:08:09Z \x1b[1;31mERROR\x1b[0m korvessa_desktop\x1b[90m]\x1b[0m "
              "失败\n");
    EXPECT_EQ(log::format_log_line(Level::info, "t", "m", sample_time, true),
              "\x1b[90m[\x1b[0m2026-03-05T07:08:09Z \x1b[32mINFO \x1b[0m t\x1b[90m]\x1b[0m m\n");

    const std::pair<Level, std::string_view> colours[] = {
        {Level::warn, "\x1b[33mWARN \x1b[0m"},
        {Level::debug, "\x1b[34mDEBUG\x1b[0m"},
        {Level::trace, "\x1b[36mTRACE\x1b[0m"},
    };
    // For the remaining levels only the coloured field between its blanks is checked, not the
    // whole line.
    for (const auto& [level, field] : colours) {
        const std::string line = log::format_log_line(level, "t", "m", sample_time, true);
        EXPECT_NE(line.find(std::string(" ") + std::string(field) + " t"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace korvessa::testing
