// ASCII text: letter case (protocol words, variable names, level names),
// blanks around a value, and control characters made visible.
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

// `text` with each control character (below 0x20, and 0x7f) written as a
// visible escape: "\t", "\r", otherwise "\x" and two lower-case hex digits.
// Text from outside (a server's answer, an archive's entry names) shown this
// way can neither move a terminal's cursor nor retitle it; every other byte,
// UTF-8 included, stays as it is.
std::string escape_ascii_controls(std::string_view text);

}  // namespace korvessa
