// Base64 (RFC 4648, standard alphabet, canonical "=" padding required).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace korvessa {

// The decoded bytes, or one of "Invalid symbol {byte}, offset {offset}.",
// "Invalid last symbol {byte}, offset {offset}." (unused bits not zero),
// "Invalid padding" or "Invalid input length: {symbols}" (a lone symbol in the
// last group). Bytes are written as decimal numbers.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace korvessa
