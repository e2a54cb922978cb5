/*
 * Exercises check_rfc3339_date_time, which either accepts a date-time text or returns a message
 * naming the first fault and, for syntax faults, its zero-based position. The accepted set shows
 * lower-case 't' and 'z', a leap second of 60, 29 February in a leap year, a fraction of several
 * digits and offsets up to 23:59 on either side.
 */
#include "shell/updater/rfc3339.hpp"

#include <string>

#include <gtest/gtest.h>

namespace kvshell {
namespace {

TEST(Rfc3339DateTime, AcceptsDateTimesWithAnyOffsetAndFraction) {
    for (const char* text : {"2025-01-31T08:00:00Z", "2024-02-29t23:59:60z",
                             "2025-12-31T00:00:00.123456+08:00", "2000-02-29T12:30:15-23:59"}) {
        EXPECT_TRUE(check_rfc3339_date_time(text).has_value()) << text;
    }
}

// Positions count from zero. The ten characters of 2025-01-31 fill positions 0 to 9, so the space
// stands where 'T' is expected at 10. In the fraction case the '.' sits at 19, so the missing
// digits are reported at 20.
TEST(Rfc3339DateTime, NamesWhatIsWrongAndWhere) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"yesterday", "expected a year with 4 digits at position 0"},
        {"2025-13-01T00:00:00Z", "the month 13 is out of range"},
        {"2023-02-29T00:00:00Z", "the day of the month 29 is out of range"},
        {"2025-01-31 08:00:00Z", "expected 'T' at position 10"},
        {"2025-01-31T24:00:00Z", "the hour 24 is out of range"},
        {"2025-01-31T08:60:00Z", "the minute 60 is out of range"},
        {"2025-01-31T08:00:61Z", "the second 61 is out of range"},
        {"2025-01-31T08:00:00.Z", "expected a fraction of a second at position 20"},
        {"2025-01-31T08:00:00", "expected 'Z' or a UTC offset at position 19"},
        {"2025-01-31T08:00:00+24:00", "the offset hour 24 is out of range"},
        {"2025-01-31T08:00:00+08:60", "the offset minute 60 is out of range"},
        {"2025-01-31T08:00:00+0800", "expected ':' at position 22"},
        {"2025-01-31T08:00:00Zx", "unexpected trailing characters at position 20"},
    };
    // Each case must fail with exactly its reason text.
    for (const auto& c : cases) {
        const auto checked = check_rfc3339_date_time(c.text);
        ASSERT_FALSE(checked.has_value()) << c.text;
        EXPECT_EQ(checked.error(), c.reason) << c.text;
    }
}

}  // namespace
}  // namespace kvshell
