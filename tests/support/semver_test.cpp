/*
 * Tests SemVer::parse, to_string and the three-way ordering. Major, minor and patch compare as
 * numbers, and then the pre-release list decides, where a version without one ranks above a
 * version with one. Build metadata also takes part in the ordering, after the pre-release, with
 * the same numeric-before-text rules. Equality follows that ordering. Rejected text yields an
 * error message instead of a value.
 */
#include "support/semver.hpp"

#include <gtest/gtest.h>

#include <compare>
#include <ostream>
#include <string>

namespace korvessa {
namespace {

// Parses text and, on failure, records a test failure with the parse error and returns a default
// SemVer so the test can go on.
SemVer version(const std::string& text) {
    auto parsed = SemVer::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    return parsed.value_or(SemVer{});
}

struct PrecedenceCase {
    std::string lower;
    std::string higher;
};

// Names the case in test output.
void PrintTo(const PrecedenceCase& test, std::ostream* out) {
    *out << test.lower << " < " << test.higher;
}

class SemVerPrecedence : public ::testing::TestWithParam<PrecedenceCase> {};

// Each pair is checked in both directions with <=> and with >, so an ordering that ranks both
// sides the same way fails.
TEST_P(SemVerPrecedence, RanksTheSecondAboveTheFirst) {
    const auto lower = version(GetParam().lower);
    const auto higher = version(GetParam().higher);
    EXPECT_EQ(lower <=> higher, std::strong_ordering::less);
    EXPECT_EQ(higher <=> lower, std::strong_ordering::greater);
    EXPECT_TRUE(higher > lower);
    EXPECT_FALSE(lower > higher);
}

// Worked ranks: "beta.2" < "beta.10" because 2 < 10 as numbers, "Beta" < "alpha" because 'B' comes
// before 'a' in byte order, and "+2" < "+10" as numbers. The last pair sits at the top of the
// 64-bit unsigned range.
INSTANTIATE_TEST_SUITE_P(
    Cases, SemVerPrecedence,
    ::testing::Values(PrecedenceCase{"4.9.9", "4.10.0"},        // numbers, not text
                      PrecedenceCase{"4.1.11", "4.1.12"},       //
                      PrecedenceCase{"4.1.11", "5.0.0"},        //
                      PrecedenceCase{"4.1.11-rc.1", "4.1.11"},  // a pre-release ranks below its release
                      PrecedenceCase{"4.2.0-beta.2", "4.2.0-beta.10"},  // numeric parts as numbers
                      PrecedenceCase{"4.2.0-alpha", "4.2.0-alpha.1"},   // the longer list above its prefix
                      PrecedenceCase{"4.2.0-alpha.1", "4.2.0-alpha.beta"},  // text above numbers
                      PrecedenceCase{"4.2.0-Beta", "4.2.0-alpha"},          // text in byte order
                      PrecedenceCase{"4.1.11", "4.1.11+build.1"},           // build metadata breaks the tie
                      PrecedenceCase{"4.1.11", "4.1.11+1"},                 //
                      PrecedenceCase{"4.1.11+2", "4.1.11+10"},              //
                      PrecedenceCase{"4.1.11+1", "4.1.11+a"},               //
                      PrecedenceCase{"4.1.11-rc.1+zzz", "4.1.11"},  // pre-release decides before metadata
                      PrecedenceCase{"18446744073709551614.0.0", "18446744073709551615.0.0"}));

// Metadata "01" and "1" rank as the same number, and operator== gives the same answer as <=>.
TEST(SemVer, EqualVersionsCompareEqual) {
    for (const std::string text : {"4.1.11", "4.2.0-alpha.1", "1.0.0+abc.7"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(version(text) <=> version(text), std::strong_ordering::equal);
        EXPECT_FALSE(version(text) > version(text));
    }
    // Numeric metadata identifiers rank by value, and equality follows the ranking.
    EXPECT_EQ(version("1.0.0+01") <=> version("1.0.0+1"), std::strong_ordering::equal);
    EXPECT_EQ(version("1.0.0+01"), version("1.0.0+1"));
}

// to_string rebuilds the text with its dots, hyphen and plus, so each accepted form comes back
// unchanged.
TEST(SemVer, WritesBackWhatItRead) {
    for (const std::string text :
         {"4.1.11", "0.0.0", "4.2.0-beta.10", "1.0.0+abc", "1.2.3-rc.1+build.5.x-y"}) {
        EXPECT_EQ(version(text).to_string(), text);
    }
}

// The pre-release and build metadata keep their dot-separated identifiers as strings in their
// order, and a mixed one such as "5114f85" stays text.
TEST(SemVer, ReadsTheParts) {
    const auto parsed = version("4.2.0-beta.10+exp.sha.5114f85");
    EXPECT_EQ(parsed.major, 4U);
    EXPECT_EQ(parsed.minor, 2U);
    EXPECT_EQ(parsed.patch, 0U);
    EXPECT_EQ(parsed.pre_release, (std::vector<std::string>{"beta", "10"}));
    EXPECT_EQ(parsed.build_metadata, (std::vector<std::string>{"exp", "sha", "5114f85"}));
}

class SemVerRejects : public ::testing::TestWithParam<std::string> {};

// A rejection must carry a non-empty error, and if parse wrongly succeeds the message shows what
// it produced.
TEST_P(SemVerRejects, TextThatIsNotAVersion) {
    const auto parsed = SemVer::parse(GetParam());
    ASSERT_FALSE(parsed.has_value()) << parsed->to_string();
    EXPECT_FALSE(parsed.error().empty());
}

// These are refused: a leading "v" or "V" or blank, fewer or more than three numbers, leading
// zeros in a number or in a numeric pre-release identifier, an empty suffix or identifier, '_' in
// metadata, a non-digit part, and a major number one past the 64-bit range.
INSTANTIATE_TEST_SUITE_P(Cases, SemVerRejects,
                         ::testing::Values("", "V4.2.0", "v4.2.0", "4.2", "4", "4.2.0.1", "04.2.0", "4.02.0",
                                           "4.2.0-", "4.2.0-01", "4.2.0-a..b", "4.2.0+", "4.2.0+a_b",
                                           " 4.2.0", "4.2.x", "18446744073709551616.0.0"));

}  // namespace
}  // namespace korvessa
