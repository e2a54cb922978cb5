/*
 * Checks and mends UTF-8 one sequence at a time. sequence_at gets the length from the lead byte,
 * checks the second byte against the lead's range and the rest as continuation bytes, and reports
 * how many bytes it took. is_valid_utf8 stops at the first ill-formed sequence, while
 * replace_invalid_utf8 puts the replacement character in place of each ill-formed start and
 * carries on.
 */
#include "support/utf8.hpp"

#include <cstddef>

namespace korvessa {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Length of the UTF-8 sequence that starts with `lead`, or 0 when it cannot start one.
std::size_t sequence_length(unsigned char lead) noexcept {
    // 0xC0, 0xC1 and anything from 0xF5 up never start a sequence: the first two could only begin
    // overlong forms, and the rest would encode code points above U+10FFFF.
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// The second byte's range rules out overlong forms, surrogates and code points above U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char second) noexcept {
    switch (lead) {
        case 0xE0:
            return second >= 0xA0 && second <= 0xBF;
        case 0xED:
            return second >= 0x80 && second <= 0x9F;
        case 0xF0:
            return second >= 0x90 && second <= 0xBF;
        case 0xF4:
            return second >= 0x80 && second <= 0x8F;
        default:
            return second >= 0x80 && second <= 0xBF;
    }
}

bool is_continuation(unsigned char byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

struct Sequence {
    std::size_t length;  // bytes taken: the whole sequence, or its ill-formed start
    bool well_formed;
};

Sequence sequence_at(std::string_view text, std::size_t at) noexcept {
    // Precondition: at is below text.size().
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = sequence_length(lead);
    if (length == 0) {
        return {1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Input that ends in the middle of a sequence is ill-formed, and only the bytes actually
        // present are counted.
        if (at + i >= text.size()) {
            return {i, false};
        }
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!(i == 1 ? second_byte_fits(lead, byte) : is_continuation(byte))) {
            // Stopping at the first bad byte leaves that byte to be read again as a new start. For
            // E2 82 41, E2 82 become one replacement and 41 stays as itself.
            return {i, false};
        }
    }
    return {length, true};
}

}  // namespace

std::size_t utf8_sequence_length_at(std::string_view text, std::size_t at) noexcept {
    const auto sequence = sequence_at(text, at);
    return sequence.well_formed ? sequence.length : 0;
}

bool is_valid_utf8(std::string_view text) noexcept {
    for (std::size_t at = 0; at < text.size();) {
        const auto sequence = sequence_at(text, at);
        if (!sequence.well_formed) {
            return false;
        }
        at += sequence.length;
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string mended;
    mended.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto sequence = sequence_at(text, at);
        mended += sequence.well_formed ? text.substr(at, sequence.length) : replacement_character;
        at += sequence.length;
    }
    return mended;
}

}  // namespace korvessa
