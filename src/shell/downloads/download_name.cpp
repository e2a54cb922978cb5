/*
 * Turns a suggested download name into one fit to create: ill-formed UTF-8 is replaced first, then
 * the last path part is taken, control and direction characters are dropped, blanks and dots are
 * trimmed, and an over-long name is cut at a character boundary. The character helpers decode by
 * the lead byte alone and run only on the mended text. numbered_download_name puts " (N)" before
 * the extension.
 */
#include "shell/downloads/download_name.hpp"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace kvshell {
namespace {

// Longest extension kept whole when a long name is cut.
constexpr std::size_t max_kept_extension_bytes = 16;

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xF0) {
        return 4;
    }
    return lead >= 0xE0 ? 3 : 2;
}

// The code point of the well-formed sequence at the start of `text`.
std::uint32_t code_point(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (text.size() == 1) {
        return lead;
    }
    // The lead byte keeps 7 minus the length in data bits: for 3 bytes, 0x3F >> 2 = 0x0F masks 4
    // bits, and each continuation byte adds 6 more.
    std::uint32_t value = lead & (0x3Fu >> (text.size() - 1));
    for (std::size_t at = 1; at < text.size(); ++at) {
        value = (value << 6) | (static_cast<unsigned char>(text[at]) & 0x3Fu);
    }
    return value;
}

// Control characters have no place in a file name, and the direction marks
// would let "txt.exe" show as "exe.txt".
bool unwanted(std::uint32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x061C || point == 0x200E ||
           point == 0x200F || (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

std::string_view last_path_part(std::string_view text) {
    const auto separator = text.find_last_of("/\\");
    return separator == std::string_view::npos ? text : text.substr(separator + 1);
}

std::string without_unwanted_characters(std::string_view text) {
    std::string kept;
    for (std::size_t at = 0; at < text.size();) {
        const auto length = sequence_length(static_cast<unsigned char>(text[at]));
        const auto sequence = text.substr(at, length);
        if (!unwanted(code_point(sequence))) {
            kept.append(sequence);
        }
        at += length;
    }
    return kept;
}

std::string_view trimmed(std::string_view text) {
    // Dots go from the start only, so "..txt" becomes "txt" and "." or ".." become empty; the end
    // loses spaces but keeps tabs and dots.
    const auto first = text.find_first_not_of(" \t.");
    if (first == std::string_view::npos) {
        return {};
    }
    text.remove_prefix(first);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Where the extension starts (at its dot), if the name has one.
std::optional<std::size_t> extension_start(std::string_view name) {
    const auto dot = name.rfind('.');
    // A dot at position 0 marks a hidden name, not an extension, so ".bashrc" has none.
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return dot;
}

// The longest prefix of at most `bytes` bytes that ends at a character's boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    // Steps back over continuation bytes (10xxxxxx) so that the cut never splits a character.
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) {
        --bytes;
    }
    return text.substr(0, bytes);
}

std::string shortened(std::string_view name) {
    if (name.size() <= max_download_name_bytes) {
        return std::string(name);
    }
    std::string_view extension;
    // An extension over 16 bytes stays in the stem and may be cut. For a 250-byte name ending
    // ".pdf", the stem is cut to 196 bytes and ".pdf" appended, giving 200.
    if (const auto dot = extension_start(name); dot && name.size() - *dot <= max_kept_extension_bytes) {
        extension = name.substr(*dot);
    }
    const auto stem = name.substr(0, name.size() - extension.size());
    // The cut stem is trimmed again, so the result can fall below 200 bytes.
    std::string cut(trimmed(utf8_prefix(stem, max_download_name_bytes - extension.size())));
    return cut + std::string(extension);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    const auto mended = korvessa::replace_invalid_utf8(suggested);
    const auto cleaned = without_unwanted_characters(last_path_part(mended));
    auto name = shortened(trimmed(cleaned));
    // Checked after cutting as well, since a stem can trim down to nothing.
    if (trimmed(name).empty()) {
        return std::string(fallback_download_name);
    }
    return name;
}

std::string numbered_download_name(std::string_view name, std::size_t number) {
    const auto dot = extension_start(name);
    if (!dot) {
        return fmt::format("{} ({})", name, number);
    }
    return fmt::format("{} ({}){}", name.substr(0, *dot), number, name.substr(*dot));
}

}  // namespace kvshell
