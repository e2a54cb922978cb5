/*
 * Checks that a text is an RFC 3339 date-time without building a value from it. A Reader walks the
 * text once, left to right. The date, the 'T', the time and the offset each consume their part in
 * that order, and every step stops at the first mismatch. Because they share the Reader's
 * position, the steps must run in this order. A failure names what was expected and where, or
 * names the out-of-range value.
 */
#include "shell/updater/rfc3339.hpp"

#include <fmt/format.h>

#include "support/ascii.hpp"

namespace kvshell {
namespace {

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already lie in 1 to 12, as read_date checks before calling, so the table index
// stays in range. Example: year 2024, month 2 gives 29.
int days_in_month(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Example: value 13 named "month" gives "the month 13 is out of range".
std::expected<void, std::string> in_range(int value, int low, int high, std::string_view what) {
    if (value < low || value > high) {
        return std::unexpected(fmt::format("the {} {} is out of range", what, value));
    }
    return {};
}

// Reads the text from left to right; every failure names what was expected where.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Reads exactly `count` digits as a decimal number. A missing or non-digit character fails at
    // its own position, after the earlier digits were consumed. Four digits cap the value at 9999,
    // so the int cannot overflow.
    std::expected<int, std::string> digits(std::size_t count, std::string_view what) {
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (position_ >= text_.size() || !korvessa::is_ascii_digit(text_[position_])) {
                return std::unexpected(expected_here(fmt::format("{} with {} digits", what, count)));
            }
            value = value * 10 + (text_[position_++] - '0');
        }
        return value;
    }

    // Digits whose value must also lie within [low, high].
    std::expected<int, std::string> bounded(std::size_t count, std::string_view what, int low, int high,
                                            std::string_view name) {
        // The range is checked only once all digits are read, so its error names the value rather
        // than a position.
        auto value = digits(count, what);
        if (!value) {
            return value;
        }
        if (auto ok = in_range(*value, low, high, name); !ok) {
            return std::unexpected(ok.error());
        }
        return value;
    }

    // `accepted` is a set of single characters, and any one of them matches, as with "+-" or "Tt".
    std::expected<void, std::string> literal(std::string_view accepted, std::string_view what) {
        if (position_ < text_.size() && accepted.find(text_[position_]) != std::string_view::npos) {
            ++position_;
            return {};
        }
        return std::unexpected(expected_here(what));
    }

    // Moves only on a match, so callers can try alternatives in turn, such as 'Z' and then 'z'.
    bool accept(char c) {
        if (position_ < text_.size() && text_[position_] == c) {
            ++position_;
            return true;
        }
        return false;
    }

    bool at_digit() const { return position_ < text_.size() && korvessa::is_ascii_digit(text_[position_]); }
    void skip_digits() {
        while (at_digit()) {
            ++position_;
        }
    }
    bool at_end() const { return position_ == text_.size(); }
    std::size_t position() const { return position_; }

    // Positions count from 0 at the start of the text.
    std::string expected_here(std::string_view what) const {
        return fmt::format("expected {} at position {}", what, position_);
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// The year has no range check. The day's upper bound comes from the year and the month: 2023-02-29
// fails with "the day of the month 29 is out of range".
std::expected<void, std::string> read_date(Reader& in) {
    const auto year = in.digits(4, "a year");
    if (!year)
        return std::unexpected(year.error());
    if (auto dash = in.literal("-", "'-'"); !dash)
        return dash;
    const auto month = in.bounded(2, "a month", 1, 12, "month");
    if (!month)
        return std::unexpected(month.error());
    if (auto dash = in.literal("-", "'-'"); !dash)
        return dash;
    const auto day = in.bounded(2, "a day", 1, days_in_month(*year, *month), "day of the month");
    if (!day)
        return std::unexpected(day.error());
    return {};
}

std::expected<void, std::string> read_time(Reader& in) {
    if (auto hour = in.bounded(2, "an hour", 0, 23, "hour"); !hour)
        return std::unexpected(hour.error());
    if (auto colon = in.literal(":", "':'"); !colon)
        return colon;
    if (auto minute = in.bounded(2, "a minute", 0, 59, "minute"); !minute)
        return std::unexpected(minute.error());
    if (auto colon = in.literal(":", "':'"); !colon)
        return colon;
    // 60 is a leap second.
    if (auto second = in.bounded(2, "a second", 0, 60, "second"); !second)
        return std::unexpected(second.error());
    // The fraction is optional, but a dot needs at least one digit after it. Any number of digits
    // is then skipped.
    if (in.accept('.')) {
        if (!in.at_digit()) {
            return std::unexpected(in.expected_here("a fraction of a second"));
        }
        in.skip_digits();
    }
    return {};
}

// The sign is required unless 'Z' or 'z' is given. Offsets run from 00:00 to 23:59 either way.
std::expected<void, std::string> read_offset(Reader& in) {
    if (in.accept('Z') || in.accept('z')) {
        return {};
    }
    if (auto sign = in.literal("+-", "'Z' or a UTC offset"); !sign)
        return sign;
    if (auto hours = in.bounded(2, "offset hours", 0, 23, "offset hour"); !hours)
        return std::unexpected(hours.error());
    if (auto colon = in.literal(":", "':'"); !colon)
        return colon;
    if (auto minutes = in.bounded(2, "offset minutes", 0, 59, "offset minute"); !minutes)
        return std::unexpected(minutes.error());
    return {};
}

}  // namespace

std::expected<void, std::string> check_rfc3339_date_time(std::string_view text) {
    Reader in(text);
    if (auto date = read_date(in); !date)
        return date;
    if (auto separator = in.literal("Tt", "'T'"); !separator)
        return separator;
    if (auto time = read_time(in); !time)
        return time;
    if (auto offset = read_offset(in); !offset)
        return offset;
    // Example: "2025-01-31T08:00:00Z " with a trailing space fails with position 20.
    if (!in.at_end()) {
        return std::unexpected(fmt::format("unexpected trailing characters at position {}", in.position()));
    }
    return {};
}

}  // namespace kvshell
