// Checks a URL text with the URL parser and gives back its normalised form.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace korvessa {

// Absolute URLs only; the error is the parser's own text.
std::expected<std::string, std::string> parse_url_text(std::string_view text);

}  // namespace korvessa
