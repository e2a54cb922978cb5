// Checks that a text is an RFC 3339 date-time, such as 2025-01-31T08:00:00Z.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kvshell {

// Nothing, or the reason the text is not a valid date-time.
std::expected<void, std::string> check_rfc3339_date_time(std::string_view text);

}  // namespace kvshell
