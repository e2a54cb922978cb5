/*
 * Builds one human-readable log line from a level, target, message and time. format_log_line
 * appends to one output string, in order: an opening bracket, a UTC time stamp, a padded level
 * field, the target, a closing bracket and the message with its line breaks indented. With colour
 * on, only the brackets and the level field get terminal escapes, and each is closed by the reset
 * sequence so colour never runs into the target or the message.
 */
#include "support/log_format.hpp"

#include <ctime>
#include <iterator>

#include <fmt/format.h>

#include "support/control_escape.hpp"

namespace korvessa::log {

namespace {

constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view bright_black = "\x1b[90m";
constexpr std::string_view continuation_indent = "    ";

// Level::off is not a record level, so it gets no colour, and the empty view adds nothing to the
// line.
std::string_view level_colour(Level level) noexcept {
    switch (level) {
        case Level::error:
            return "\x1b[1;31m";
        case Level::warn:
            return "\x1b[33m";
        case Level::info:
            return "\x1b[32m";
        case Level::debug:
            return "\x1b[34m";
        case Level::trace:
            return "\x1b[36m";
        case Level::off:
            break;
    }
    return {};
}

// RFC 3339 in UTC with whole seconds: 2026-03-05T07:08:09Z.
void append_time_stamp(std::string& out, std::chrono::system_clock::time_point when) {
    // Flooring rounds toward the past, so a time before the epoch stays in the second it falls in;
    // the fraction never reaches the stamp.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    const std::time_t since_epoch = std::chrono::system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&since_epoch, &utc);
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900,
                   utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

void append_bracket(std::string& out, char bracket, bool colour) {
    if (colour) {
        out += bright_black;
        out += bracket;
        out += reset;
    } else {
        out += bracket;
    }
}

void append_level_field(std::string& out, Level level, bool colour) {
    // Padding to five, the width of "ERROR", lines the targets up: "WARN" becomes "WARN ". The
    // padding sits inside the coloured span.
    const std::string field = fmt::format("{:<5}", level_label(level));
    if (colour) {
        out += level_colour(level);
        out += field;
        out += reset;
    } else {
        out += field;
    }
}

// A message may carry text from outside (a manifest, a server's answer); its
// control characters (C0, DEL and C1) and stray bytes are written as visible
// escapes so that no record can move the cursor, erase the screen or retitle
// the terminal. Line breaks stay, each followed by the continuation indent.
void append_indented_message(std::string& out, std::string_view message) {
    // Each segment is escaped on its own and the newline is written between segments, so breaks
    // survive while other control characters are escaped. "a\nb" gives "a", a newline, four blanks
    // and "b"; a message ending in a newline leaves a last line that holds only the indent.
    while (true) {
        const auto end = message.find('\n');
        out += escape_control_characters(message.substr(0, end));
        if (end == std::string_view::npos) {
            return;
        }
        out += '\n';
        out += continuation_indent;
        message.remove_prefix(end + 1);
    }
}

}  // namespace

std::string_view level_label(Level level) noexcept {
    switch (level) {
        case Level::error:
            return "ERROR";
        case Level::warn:
            return "WARN";
        case Level::info:
            return "INFO";
        case Level::debug:
            return "DEBUG";
        case Level::trace:
            return "TRACE";
        case Level::off:
            break;
    }
    return "OFF";
}

std::string format_log_line(Level level, std::string_view target, std::string_view message,
                            std::chrono::system_clock::time_point when, bool colour) {
    std::string out;
    // The 64 extra bytes leave room for the fixed fields around the target and the message.
    out.reserve(target.size() + message.size() + 64);
    append_bracket(out, '[', colour);
    append_time_stamp(out, when);
    out += ' ';
    append_level_field(out, level, colour);
    out += ' ';
    out += target;
    append_bracket(out, ']', colour);
    out += ' ';
    append_indented_message(out, message);
    out += '\n';
    return out;
}

}  // namespace korvessa::log
