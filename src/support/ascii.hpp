// ASCII text: letter case (protocol words, variable names, level names),
// and blanks around a value.
#pragma once

#include <string>
#include <string_view>

namespace korvessa {

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// What std::isspace calls a blank in the "C" locale.
inline constexpr std::string_view ascii_whitespace = " \t\n\v\f\r";

// `text` without the leading and trailing characters that `blanks` holds.
std::string_view ascii_trim(std::string_view text, std::string_view blanks = ascii_whitespace);

}  // namespace korvessa
