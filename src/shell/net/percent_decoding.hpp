// Percent-encoding and -decoding of URL parts.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kvshell {

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
// The result may be any bytes, valid UTF-8 or not.
std::string percent_decode(std::string_view text);

// Each byte for which `escaped` holds becomes "%XX" (upper-case hex); every
// other byte, an existing "%" too, stays as it is.
std::string percent_encode(std::string_view text, const std::function<bool(unsigned char)>& escaped);

}  // namespace kvshell
