// Letter case of ASCII text (protocol words, variable names, level names).
#pragma once

#include <string>
#include <string_view>

namespace korvessa {

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace korvessa
