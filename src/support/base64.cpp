/*
 * Decodes Base64 in two passes: symbols_end checks every character and finds where the padding
 * starts, then base64_decode checks the symbol count and the padding length, packs six bits per
 * symbol into a group and emits three bytes per four symbols, finishing a short last group by
 * hand.
 */
#include "support/base64.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace korvessa {
namespace {

// Alphabet values run from 0 to 63, so 0xFF can mark every byte outside the alphabet.
constexpr std::uint8_t not_a_symbol = 0xFF;
constexpr char padding = '=';

constexpr std::array<std::uint8_t, 256> symbol_values() {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_a_symbol);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}
constexpr auto symbol_value = symbol_values();

std::uint8_t value_of(char symbol) {
    return symbol_value[static_cast<unsigned char>(symbol)];
}

std::unexpected<std::string> invalid_symbol(std::string_view text, std::size_t offset) {
    return std::unexpected(
        fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[offset]), offset));
}

// Where the symbols end: the first "=", checked to be followed by padding only.
std::expected<std::size_t, std::string> symbols_end(std::string_view text) {
    const auto end = text.find(padding);
    for (std::size_t i = 0; i < (end == std::string_view::npos ? text.size() : end); ++i) {
        if (value_of(text[i]) == not_a_symbol) {
            return invalid_symbol(text, i);
        }
    }
    if (end == std::string_view::npos) {
        return text.size();
    }
    // Once padding starts it must run to the end of the text.
    for (std::size_t i = end; i < text.size(); ++i) {
        if (text[i] != padding) {
            // A symbol after padding: the padding stood in the middle of the text.
            return invalid_symbol(text, i - 1);
        }
    }
    return end;
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    const auto end = symbols_end(text);
    if (!end) {
        return std::unexpected(end.error());
    }
    const std::size_t symbols = *end;
    const std::size_t tail = symbols % 4;
    if (tail == 1) {
        return std::unexpected(fmt::format("Invalid input length: {}", symbols));
    }
    // A last group of 2 symbols needs two "=" and one of 3 needs one: a text of 7 symbols has tail
    // 3 and must end in exactly one "=".
    const std::size_t expected_padding = tail == 0 ? 0 : 4 - tail;
    if (text.size() - symbols != expected_padding) {
        return std::unexpected(std::string("Invalid padding"));
    }

    std::string bytes;
    // At most two bytes come from a short last group.
    bytes.reserve(symbols / 4 * 3 + 2);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        group = (group << 6) | value_of(text[i]);
        // Each fourth symbol completes 24 bits, written out high byte first.
        if (i % 4 == 3) {
            bytes.push_back(static_cast<char>(group >> 16));
            bytes.push_back(static_cast<char>(group >> 8));
            bytes.push_back(static_cast<char>(group));
            group = 0;
        }
    }
    // Three symbols give 18 bits, of which 2 are dropped, leaving 16 for two bytes; two symbols
    // give 12 bits, 4 dropped, 8 left for one byte. Nonzero dropped bits would make the text
    // non-canonical, so they are refused.
    if (tail != 0) {
        // The last symbol's bits beyond the final byte must be zero.
        const std::uint32_t unused_bits = tail == 2 ? 4 : 2;
        if ((group & ((1U << unused_bits) - 1)) != 0) {
            return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                               static_cast<unsigned char>(text[symbols - 1]), symbols - 1));
        }
        group >>= unused_bits;
        if (tail == 3) {
            bytes.push_back(static_cast<char>(group >> 8));
        }
        bytes.push_back(static_cast<char>(group));
    }
    return bytes;
}

}  // namespace korvessa
