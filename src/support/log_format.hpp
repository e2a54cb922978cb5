// One log line: "[<UTC time> <LEVEL> <target>] <message>\n".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "support/log.hpp"

namespace korvessa::log {

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for the filter value).
std::string_view level_label(Level level) noexcept;

// The whole line, terminator included. Continuation lines of the message are
// indented by four blanks; every other control character of the message and
// every byte that is not part of valid UTF-8 is written as a visible escape
// (see escape_control_characters). With colour, the brackets and the level
// field carry terminal colour escapes.
std::string format_log_line(Level level, std::string_view target, std::string_view message,
                            std::chrono::system_clock::time_point when, bool colour);

}  // namespace korvessa::log
