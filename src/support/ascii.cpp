/*
 * Case mapping, case-blind comparison and trimming over whole strings, each built from the
 * per-byte helpers of the header, so no locale is ever consulted.
 */
#include "support/ascii.hpp"

#include <algorithm>

namespace korvessa {

std::string ascii_lower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), to_ascii_lower);
    return result;
}

std::string ascii_upper(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), to_ascii_upper);
    return result;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return to_ascii_lower(x) == to_ascii_lower(y); });
}

bool less_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // The casts put bytes 0x80 and above after every ASCII byte even where char is signed, giving
    // the byte order the header promises.
    return std::ranges::lexicographical_compare(a, b, [](char x, char y) {
        return static_cast<unsigned char>(to_ascii_lower(x)) < static_cast<unsigned char>(to_ascii_lower(y));
    });
}

std::string_view ascii_trim(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    // Text made only of blanks, or empty text, trims to an empty view.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace korvessa
