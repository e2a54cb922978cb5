// ASCII text: letter classes and case (protocol words, variable names, level
// names, file names), and blanks around a value. Nothing here consults the C
// locale, which GTK sets from the environment at start-up: under a Turkish
// locale, for one, tolower('I') is not 'i'.
#pragma once

#include <string>
#include <string_view>

namespace korvessa {

constexpr bool is_ascii_upper(char c) noexcept {
    return c >= 'A' && c <= 'Z';
}
constexpr bool is_ascii_lower(char c) noexcept {
    return c >= 'a' && c <= 'z';
}
constexpr bool is_ascii_alpha(char c) noexcept {
    return is_ascii_upper(c) || is_ascii_lower(c);
}
constexpr bool is_ascii_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}
constexpr bool is_ascii_alnum(char c) noexcept {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}

// What std::isspace calls a blank in the "C" locale.
inline constexpr std::string_view ascii_whitespace = " \t\n\v\f\r";

// Only 'A'–'Z' and 'a'–'z' change; every other byte stays as it is.
constexpr char to_ascii_lower(char c) noexcept {
    return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char to_ascii_upper(char c) noexcept {
    return is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);
// Byte order of the texts with their ASCII letters lower-cased.
bool less_ignoring_ascii_case(std::string_view a, std::string_view b);

// `text` without the leading and trailing characters that `blanks` holds.
std::string_view ascii_trim(std::string_view text, std::string_view blanks = ascii_whitespace);

}  // namespace korvessa
