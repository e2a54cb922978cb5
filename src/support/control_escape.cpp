/*
 * Walks the text one UTF-8 sequence at a time, escaping controls, DEL, C1 controls and bytes that
 * begin no valid sequence, and copying everything else unchanged.
 */
#include "support/control_escape.hpp"

#include <cstddef>
#include <iterator>

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace korvessa {
namespace {

// Handles single-byte sequences: tab and carriage return get short escapes, other bytes below 0x20
// and 0x7f get a hex escape.
void append_ascii(std::string& out, char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
        out += "\\t";
    } else if (c == '\r') {
        out += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
        fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
    } else {
        out += c;
    }
}

// U+0080–U+009F are encoded as 0xC2 followed by 0x80–0x9F.
bool is_c1_control(std::string_view sequence) {
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xc2 &&
           static_cast<unsigned char>(sequence[1]) <= 0x9f;
}

}  // namespace

std::string escape_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length_at(text, at);
        // A length of zero is treated as a byte that starts no valid sequence.
        if (length == 0) {
            // Escaped byte by byte, so that the next byte may begin a sequence of its own.
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        const auto sequence = text.substr(at, length);
        if (length == 1) {
            append_ascii(out, sequence[0]);
        } else if (is_c1_control(sequence)) {
            fmt::format_to(std::back_inserter(out), "\\u{{{:02x}}}", static_cast<unsigned char>(sequence[1]));
        } else {
            out += sequence;
        }
        at += length;
    }
    return out;
}

}  // namespace korvessa
