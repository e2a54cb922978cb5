// Percent-decoding of URL parts.
#pragma once

#include <string>
#include <string_view>

namespace kvshell {

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
// The result may be any bytes, valid UTF-8 or not.
std::string percent_decode(std::string_view text);

}  // namespace kvshell
