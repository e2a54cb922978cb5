// Reading the download's answer: its Content-Length and the text for a failed status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvshell {

// An optional "+", then decimal digits only, within 64 bits; anything else
// (an empty text included) gives nothing.
std::optional<std::uint64_t> read_content_length(std::string_view header_value);

// The standard reason phrase of a status code, or "<unknown status code>".
std::string_view status_reason_phrase(long status);

// "`Download request failed with status: 404 Not Found`", backquotes included.
std::string download_status_error(long status);

}  // namespace kvshell
