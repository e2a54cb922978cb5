/*
 * Checks the log colour decision: a table of style, environment and terminal runs as one
 * parameterised test through decide_colour with a fake environment. A separate test maps a
 * variable's text to a style.
 */
#include "support/log_colour.hpp"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "harness/fake_environment.hpp"

namespace korvessa::testing {
namespace {

using log::ColourStyle;

// One row holds the style asked for, the environment the decision reads, whether the stream is a
// terminal, and the expected answer.
struct ColourCase {
    std::string_view description;
    ColourStyle style;
    testing::EnvironmentTable environment;
    bool terminal;
    bool colour;
};

// Lets gtest name a failing row by its description instead of its raw bytes.
void PrintTo(const ColourCase& c, std::ostream* out) {
    *out << c.description;
}

// The rows fix the precedence. always and never decide alone. Then a non-empty NO_COLOR turns
// colour off, and a non-empty CLICOLOR_FORCE turns it on. Next CLICOLOR set to 0 turns it off.
// Otherwise a terminal is needed, and TERM=dumb refuses colour unless CLICOLOR is 1 or CI is
// present, even when empty.
const std::vector<ColourCase> colour_cases = {
    {"terminal, nothing set", ColourStyle::automatic, {}, true, true},
    {"redirected, nothing set", ColourStyle::automatic, {}, false, false},
    {"redirected, forced", ColourStyle::automatic, {{"CLICOLOR_FORCE", "1"}}, false, true},
    {"redirected, forced, NO_COLOR empty",
     ColourStyle::automatic,
     {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", ""}},
     false,
     true},
    {"redirected, force empty", ColourStyle::automatic, {{"CLICOLOR_FORCE", ""}}, false, false},
    {"redirected, always", ColourStyle::always, {}, false, true},
    {"NO_COLOR beats force",
     ColourStyle::automatic,
     {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}},
     true,
     false},
    {"always beats NO_COLOR", ColourStyle::always, {{"NO_COLOR", "1"}}, false, true},
    {"never beats force on a terminal", ColourStyle::never, {{"CLICOLOR_FORCE", "1"}}, true, false},
    {"NO_COLOR on a terminal", ColourStyle::automatic, {{"NO_COLOR", "yes"}}, true, false},
    {"CLICOLOR 0 on a terminal", ColourStyle::automatic, {{"CLICOLOR", "0"}}, true, false},
    {"force beats CLICOLOR 0",
     ColourStyle::automatic,
     {{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}},
     false,
     true},
    {"CLICOLOR 1 redirected", ColourStyle::automatic, {{"CLICOLOR", "1"}}, false, false},
    {"dumb terminal", ColourStyle::automatic, {{"TERM", "dumb"}}, true, false},
    {"dumb terminal, CLICOLOR set",
     ColourStyle::automatic,
     {{"TERM", "dumb"}, {"CLICOLOR", "1"}},
     true,
     true},
    {"dumb terminal, CI set empty", ColourStyle::automatic, {{"TERM", "dumb"}, {"CI", ""}}, true, true},
    {"xterm", ColourStyle::automatic, {{"TERM", "xterm-256color"}}, true, true},
};

class ColourDecisionTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourDecisionTest, FollowsStyleThenEnvironmentThenTerminal) {
    const ColourCase& c = GetParam();
    EXPECT_EQ(log::decide_colour(c.style, testing::fake_environment(c.environment), c.terminal), c.colour);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColourDecisionTest, ::testing::ValuesIn(colour_cases));

// Only the exact lower-case words pick always or never; upper case, empty text or an unset
// variable all fall back to automatic.
TEST(ColourStyleTest, OnlyTheExactWordsChooseAStyle) {
    EXPECT_EQ(log::colour_style_from_variable("always"), ColourStyle::always);
    EXPECT_EQ(log::colour_style_from_variable("never"), ColourStyle::never);
    EXPECT_EQ(log::colour_style_from_variable("auto"), ColourStyle::automatic);
    EXPECT_EQ(log::colour_style_from_variable("ALWAYS"), ColourStyle::automatic);
    EXPECT_EQ(log::colour_style_from_variable(""), ColourStyle::automatic);
    EXPECT_EQ(log::colour_style_from_variable(std::nullopt), ColourStyle::automatic);
}

}  // namespace
}  // namespace korvessa::testing
