#include "support/log_filter.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvessa::testing {
namespace {

using log::Directive;
using log::Level;

struct Probe {
    Level level;
    std::string_view target;
    std::string message;
    bool written;
};

struct FilterCase {
    std::string_view text;
    std::vector<Directive> directives;  // in the order the filter keeps them
    Level max_level;
    std::vector<std::string> faults;
    std::vector<Probe> probes;
};

Directive all(Level level) {
    return Directive{std::nullopt, level};
}

Directive named(std::string name, Level level) {
    return Directive{std::move(name), level};
}

constexpr std::string_view program = "korvessa_desktop";

std::vector<FilterCase> filter_cases() {
    return {
        {"",
         {all(Level::error)},
         Level::error,
         {},
         {{Level::error, program, "x", true}, {Level::warn, program, "x", false}}},
        {"warn",
         {all(Level::warn)},
         Level::warn,
         {},
         {{Level::warn, "kvshell", "x", true}, {Level::info, program, "banner", false}}},
        {"info,korvessa=debug",
         {all(Level::info), named("korvessa", Level::debug)},
         Level::debug,
         {},
         {{Level::debug, program, "x", true},
          {Level::trace, program, "x", false},
          {Level::debug, "kvshell", "x", false},
          {Level::info, "kvshell", "x", true}}},
        {"info/更新",
         {all(Level::info)},
         Level::info,
         {},
         {{Level::info, program, "开始检查更新", true},
          {Level::info, program, "启动中...", false},
          {Level::debug, program, "更新", false}}},
        {"/更新",
         {all(Level::error)},
         Level::error,
         {},
         {{Level::error, program, "更新失败", true}, {Level::error, program, "失败", false}}},
        {"a/b/c",
         {all(Level::error)},
         Level::error,
         {"invalid logging spec 'a/b/c' (too many '/'s)"},
         {{Level::error, "a", "b", true}, {Level::warn, "a", "b", false}}},
        {"x=verbose",
         {all(Level::error)},
         Level::error,
         {"invalid logging spec 'x=verbose'"},
         {{Level::error, "x", "m", true}, {Level::trace, "x", "m", false}}},
        {"a=b=c", {all(Level::error)}, Level::error, {"invalid logging spec 'a=b=c'"}, {}},
        {"info, x=verbose",
         {all(Level::info)},
         Level::info,
         {"invalid logging spec 'x=verbose'"},
         {{Level::info, "x", "m", true}}},
        {"korvessa=",
         {named("korvessa", Level::trace)},
         Level::trace,
         {},
         {{Level::trace, program, "x", true}, {Level::error, "kvshell", "x", false}}},
        {"OFF", {all(Level::off)}, Level::off, {}, {{Level::error, program, "x", false}}},
        {"info/(",
         {all(Level::info)},
         Level::info,
         {"invalid regex filter - missing ): ("},
         {{Level::info, program, "(", true}}},
        // Back-references need backtracking, which the matcher does without.
        {"info/(a)\\1",
         {all(Level::info)},
         Level::info,
         {"invalid regex filter - invalid escape sequence: \\1"},
         {{Level::info, program, "b", true}}},
        // The pattern is searched for, anchors hold at the message's ends only, and
        // "." does not cross a line break.
        {"info/^开始|完成$",
         {all(Level::info)},
         Level::info,
         {},
         {{Level::info, program, "开始检查更新", true},
          {Level::info, program, "再开始", false},
          {Level::info, program, "启动完成", true},
          {Level::info, program, "完成了", false},
          {Level::info, program, "第一行\n开始", false}}},
        {"info/a.c",
         {all(Level::info)},
         Level::info,
         {},
         {{Level::info, program, "xxabcxx", true}, {Level::info, program, "a\nc", false}}},
        // One UTF-8 character is one "." (a byte-wise match would need three).
        {"info/^.{2}$",
         {all(Level::info)},
         Level::info,
         {},
         {{Level::info, program, "更新", true}, {Level::info, program, "更", false}}},
        // Pieces are trimmed, empty ones skipped, level names read in any case; the
        // sort keeps names of equal length in their written order.
        {" Debug , bb=WARN,,aa=info , c ",
         {all(Level::debug), named("c", Level::trace), named("bb", Level::warn), named("aa", Level::info)},
         Level::trace,
         {},
         {{Level::debug, "bb_target", "x", false}, {Level::trace, "cx", "x", true}}},
        // The longest matching name decides, even when it is less verbose.
        {"kvshell=info,kvshell::updater=off",
         {named("kvshell", Level::info), named("kvshell::updater", Level::off)},
         Level::info,
         {},
         {{Level::error, "kvshell::updater", "x", false},
          {Level::info, "kvshell", "x", true},
          {Level::error, program, "x", false}}},
    };
}

class FilterTextTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTextTest, ParsesDirectivesFaultsAndSelection) {
    const FilterCase& expected = GetParam();
    // Exactly the text's bytes, with nothing after them: the variable's value may
    // be a view into a larger buffer, and a read past its end must not pass unseen.
    const std::vector<char> bytes(expected.text.begin(), expected.text.end());
    const auto parsed = log::parse_filter_text(std::string_view(bytes.data(), bytes.size()));

    EXPECT_EQ(parsed.filter.directives(), expected.directives);
    EXPECT_EQ(parsed.filter.max_level(), expected.max_level);
    EXPECT_EQ(parsed.faults, expected.faults);
    for (const Probe& probe : expected.probes) {
        const bool written =
            parsed.filter.admits(probe.level, probe.target) && parsed.filter.admits_message(probe.message);
        EXPECT_EQ(written, probe.written) << "level " << static_cast<int>(probe.level) << ", target "
                                          << probe.target << ", message " << probe.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, FilterTextTest, ::testing::ValuesIn(filter_cases()));

// A manifest field can put a megabyte into one message; the pattern runs over it
// without recursion or backtracking, however the pattern is written.
TEST(FilterOnLongMessages, MatchesAMegabyteWithoutExhaustingTheStack) {
    const std::string letters(1 << 20, 'a');
    struct Row {
        std::string_view pattern;
        std::string message;
        bool admitted;
    };
    const Row rows[] = {
        {".*", letters, true},       {"(a|aa)*b", letters, false}, {"(a*)*$", letters, true},
        {"x$", letters + "x", true}, {"^b", letters + "b", false}, {"更新", letters + "更新" + letters, true},
    };
    for (const auto& row : rows) {
        const auto parsed = log::parse_filter_text("info/" + std::string(row.pattern));
        ASSERT_TRUE(parsed.faults.empty()) << row.pattern;
        EXPECT_EQ(parsed.filter.admits_message(row.message), row.admitted) << row.pattern;
    }
}

TEST(LevelNameTest, ReadsEveryNameInAnyCaseAndNothingElse) {
    EXPECT_EQ(log::parse_level_name("off"), Level::off);
    EXPECT_EQ(log::parse_level_name("ERROR"), Level::error);
    EXPECT_EQ(log::parse_level_name("Warn"), Level::warn);
    EXPECT_EQ(log::parse_level_name("iNfO"), Level::info);
    EXPECT_EQ(log::parse_level_name("debug"), Level::debug);
    EXPECT_EQ(log::parse_level_name("TRACE"), Level::trace);
    EXPECT_EQ(log::parse_level_name("warning"), std::nullopt);
    EXPECT_EQ(log::parse_level_name(""), std::nullopt);
}

}  // namespace
}  // namespace korvessa::testing
