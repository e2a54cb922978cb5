// A manifest's pub_date text through the RFC 3339 date-time check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "shell/updater/rfc3339.hpp"

namespace {

using korvessa::fuzz::require;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The number written at [at, at + width), all digits already checked.
int number_at(std::string_view text, std::size_t at, std::size_t width) {
    int value = 0;
    for (const char c : text.substr(at, width)) {
        // Callers pass widths of at most four digits, so the value stays at most 9999.
        value = value * 10 + (c - '0');
    }
    return value;
}

// "YYYY-MM-DDTHH:MM:SS" with its separators where they belong.
bool has_date_time_shape(std::string_view text) {
    // In the shape, 'd' needs a digit, 'T' accepts either letter case, and every other character
    // must match exactly.
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    if (text.size() < shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool fits = shape[i] == 'd'   ? is_digit(text[i])
                          : shape[i] == 'T' ? (text[i] == 'T' || text[i] == 't')
                                            : text[i] == shape[i];
        if (!fits) {
            return false;
        }
    }
    return true;
}

// What follows the seconds: an optional fraction, then "Z" or "±HH:MM" and nothing more.
bool has_fraction_and_offset(std::string_view rest) {
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        const auto digits = rest.find_first_not_of("0123456789");
        // A dot needs at least one digit right after it: digits == 0 means a non-digit follows,
        // and an empty rest means the dot ends the text. So "." and ".Z" fail, while ".5Z" and
        // ".123+01:00" pass.
        if (digits == 0 || rest.empty()) {
            return false;
        }
        rest.remove_prefix(digits == std::string_view::npos ? rest.size() : digits);
    }
    if (rest == "Z" || rest == "z") {
        return true;
    }
    // For example "+05:30" passes, but "+24:00" and "+05:60" fail.
    return rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && is_digit(rest[1]) && is_digit(rest[2]) &&
           rest[3] == ':' && is_digit(rest[4]) && is_digit(rest[5]) && number_at(rest, 1, 2) <= 23 &&
           number_at(rest, 4, 2) <= 59;
}

bool has_days_in_range(std::string_view text) {
    const int year = number_at(text, 0, 4);
    const int month = number_at(text, 5, 2);
    const int day = number_at(text, 8, 2);
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    // The Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2023-02-29 compares 29 with 28 and fails, while 2024-02-29 compares 29 with 29 and passes.
    return day <= month_days[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool has_time_in_range(std::string_view text) {
    // Seconds may reach 60 to admit a leap second on any day.
    return number_at(text, 11, 2) <= 23 && number_at(text, 14, 2) <= 59 && number_at(text, 17, 2) <= 60;
}

bool is_date_time(std::string_view text) {
    // The shape test runs first, so the range tests read only digits. The text after the
    // nineteenth character is the fraction and offset.
    return has_date_time_shape(text) && has_days_in_range(text) && has_time_in_range(text) &&
           has_fraction_and_offset(text.substr(19));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = korvessa::fuzz::as_text(data, size);
    const auto checked = kvshell::check_rfc3339_date_time(text);
    require(checked.has_value() == is_date_time(text), "exactly the RFC 3339 date-times are accepted");
    if (!checked) {
        const auto& reason = checked.error();
        // Every rejection must name either a position or the part that is out of range.
        require(reason.find(" at position ") != std::string::npos || reason.ends_with(" is out of range"),
                "a rejection says where or which part is out of range");
    }
    return 0;
}
