// Well-formed UTF-8: checking text, and mending it the way browsers do.
#pragma once

#include <string>
#include <string_view>

namespace korvessa {

bool is_valid_utf8(std::string_view text) noexcept;

// Each maximal ill-formed subsequence becomes one U+FFFD; the rest is kept.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace korvessa
