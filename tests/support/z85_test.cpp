/*
 * Tests z85_encode, which encodes each group of four bytes as five characters and returns an empty
 * optional for input whose length is not a multiple of four.
 */
#include "support/z85.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace korvessa::testing {
namespace {

// Eight bytes give ten characters, and empty input gives empty text rather than a refusal.
TEST(Z85Test, EncodesKnownGroups) {
    const std::pair<std::vector<std::uint8_t>, std::string_view> vectors[] = {
        {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
        {{0x00, 0x00, 0x00, 0x00}, "00000"},
        {{0x00, 0x00, 0x00, 0x55}, "00010"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
        {{}, ""},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(z85_encode(bytes), text);
    }
}

// Lengths 1, 3, 5 and 15 each leave a partial group, so all are refused.
TEST(Z85Test, RefusesLengthsThatAreNotGroupsOfFour) {
    for (const std::size_t length : {1U, 3U, 5U, 15U}) {
        const std::vector<std::uint8_t> bytes(length, 0x41);
        EXPECT_FALSE(z85_encode(bytes).has_value()) << length;
    }
}

}  // namespace
}  // namespace korvessa::testing
