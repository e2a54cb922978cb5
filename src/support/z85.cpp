/*
 * Turns binary data into Z85 text. z85_encode rejects any length that is not a multiple of four,
 * reserves five characters per group, and hands each four-byte group to append_group. append_group
 * reads the group as a big-endian 32-bit number and writes it as five base-85 digits from
 * z85_alphabet, most significant first.
 */
#include "support/z85.hpp"

#include <array>

#include <fmt/format.h>

namespace korvessa {

namespace {

constexpr std::size_t group_bytes = 4;
constexpr std::size_t group_chars = 5;

void append_group(std::string& out, std::span<const std::uint8_t> group) {
    std::uint32_t value = 0;
    for (const std::uint8_t byte : group) {
        value = (value << 8) | byte;  // first byte most significant
    }
    std::array<char, group_chars> digits{};
    // Five digits always suffice, as 85^5 = 4,437,053,125 exceeds 2^32.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        *it = z85_alphabet[value % 85];
        value /= 85;
    }
    out.append(digits.begin(), digits.end());
}

}  // namespace

std::expected<std::string, std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % group_bytes != 0) {
        return std::unexpected(fmt::format("Z85 needs a multiple of 4 bytes, got {}", bytes.size()));
    }
    std::string out;
    out.reserve(bytes.size() / group_bytes * group_chars);
    for (std::size_t at = 0; at < bytes.size(); at += group_bytes) {
        append_group(out, bytes.subspan(at, group_bytes));
    }
    return out;
}

}  // namespace korvessa
