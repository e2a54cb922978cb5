// A log record's message, which may carry text from outside (a manifest, a
// server's answer): whatever its bytes, the line written for it holds nothing
// a terminal acts on, and its escapes read back as the message.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "support/control_escape.hpp"
#include "support/log_format.hpp"
#include "support/utf8.hpp"

namespace {

using korvessa::fuzz::require;

// True when the byte at `at` is a C0 control other than newline, is DEL, or is 0xC2 followed by
// 0x80–0x9F, which is how UTF-8 writes the C1 controls U+0080 to U+009F. A 0xC2 in the last
// position is paired with 0 and so does not count.
bool is_terminal_control(std::string_view line, std::size_t at) {
    const auto byte = static_cast<unsigned char>(line[at]);
    const auto next = at + 1 < line.size() ? static_cast<unsigned char>(line[at + 1]) : 0;
    return (byte < 0x20 && byte != '\n') || byte == 0x7f || (byte == 0xc2 && next >= 0x80 && next <= 0x9f);
}

// Reads lowercase hex digits only, so "9b" gives 9 * 16 + 11 = 155, while "9B" or any other
// character gives nothing. An empty view gives 0.
std::optional<unsigned> hex_byte(std::string_view digits) {
    unsigned value = 0;
    for (const char c : digits) {
        const auto digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

// The escapes read back into bytes; nothing when an escape is malformed.
std::optional<std::string> unescaped(std::string_view text) {
    std::string bytes;
    while (!text.empty()) {
        if (text.front() != '\\') {
            bytes += text.front();
            text.remove_prefix(1);
        } else if (text.starts_with("\\t") || text.starts_with("\\r")) {
            bytes += text[1] == 't' ? '\t' : '\r';
            text.remove_prefix(2);
        } else if (text.starts_with("\\x") && text.size() >= 4) {
            const auto value = hex_byte(text.substr(2, 2));
            if (!value) {
                return std::nullopt;
            }
            bytes += static_cast<char>(*value);
            text.remove_prefix(4);
        } else if (text.starts_with("\\u{") && text.size() >= 6 && text[5] == '}') {
            const auto value = hex_byte(text.substr(3, 2));
            if (!value || *value < 0x80 || *value > 0x9f) {
                return std::nullopt;
            }
            bytes += '\xc2';
            bytes += static_cast<char>(*value);
            text.remove_prefix(6);
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

void check_line(std::string_view message) {
    // The level, tag and zero time point are fixed, so only the message varies from run to run.
    const auto line = korvessa::log::format_log_line(korvessa::log::Level::info, "t", message,
                                                     std::chrono::system_clock::time_point{}, false);
    require(korvessa::is_valid_utf8(line), "the line is valid UTF-8");
    std::size_t breaks = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
        require(!is_terminal_control(line, at), "the line holds no control a terminal acts on");
        if (line[at] == '\n') {
            ++breaks;
            // After each newline, either the line ends or the next four bytes are spaces. substr
            // clips at the end, so a tail shorter than four bytes compares unequal and fails.
            require(at + 1 == line.size() || line.substr(at + 1, 4) == "    ",
                    "each continuation line is indented");
        }
    }
    // The line adds exactly one newline of its own, so a message with two newlines must give three
    // breaks. Escaping must neither add newlines nor remove them.
    require(breaks == static_cast<std::size_t>(std::ranges::count(message, '\n')) + 1,
            "each line break of the message stays one");
}

void check_escape(std::string_view text) {
    const auto escaped = korvessa::escape_control_characters(text);
    // Backslashes stay as they are, so only text without them reads back for sure.
    if (text.find('\\') == std::string_view::npos) {
        const auto back = unescaped(escaped);
        require(back && *back == text, "the escapes read back as the text");
    }
    // Text is "plain" when it is valid UTF-8 with no terminal control and no newline. The loop
    // stops at the first offending byte.
    bool plain = korvessa::is_valid_utf8(text);
    for (std::size_t at = 0; plain && at < text.size(); ++at) {
        plain = !is_terminal_control(text, at) && text[at] != '\n';
    }
    require(!plain || escaped == text, "text with nothing to escape stays as it is");
}

}  // namespace

// The same whole input serves as the log message and as the escaper's text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = korvessa::fuzz::as_text(data, size);
    check_line(text);
    check_escape(text);
    return 0;
}
