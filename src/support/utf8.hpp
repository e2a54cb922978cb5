// Well-formed UTF-8: checking text, and mending it the way browsers do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvessa {

bool is_valid_utf8(std::string_view text) noexcept;

// The length of the well-formed UTF-8 sequence that begins at `text[at]`, or 0
// when the bytes there begin none (`at` must be inside `text`).
std::size_t utf8_sequence_length_at(std::string_view text, std::size_t at) noexcept;

// Each maximal ill-formed subsequence becomes one U+FFFD; the rest is kept.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace korvessa
