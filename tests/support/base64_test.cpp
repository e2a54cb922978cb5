/*
 * Checks base64_decode on the standard alphabet: canonical text decodes to its bytes, and each
 * malformed input yields one exact message naming the symbol's decimal code and zero-based offset,
 * bad padding, or a bad length.
 */
#include "support/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvessa {
namespace {

TEST(Base64, DecodesCanonicalText) {
    // The rows cover every padding length and both the + and / symbols. The bytes with a zero are
    // built with an explicit length, since a plain literal would stop at the zero.
    for (const auto& [text, bytes] : std::initializer_list<std::pair<std::string, std::string>>{
             {"", ""},
             {"Zg==", "f"},
             {"Zm8=", "fo"},
             {"Zm9v", "foo"},
             {"Zm9vYmFy", "foobar"},
             {"+/8=", "\xfb\xff"},
             {"AAEC", std::string("\x00\x01\x02", 3)},
         }) {
        const auto decoded = base64_decode(text);
        ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error();
        EXPECT_EQ(*decoded, bytes) << text;
    }
}

TEST(Base64, NamesEachFault) {
    // Length is counted without the trailing padding, so Zm9vY=== reports 5. A last symbol whose
    // unused low bits are not zero, as in Zh==, is refused as not canonical.
    for (const auto& [text, message] : std::initializer_list<std::pair<std::string, std::string>>{
             {"Zm9v!mFy", "Invalid symbol 33, offset 4."},
             {"Zm9-", "Invalid symbol 45, offset 3."},  // URL-safe alphabet is not accepted
             {"Zm 9v", "Invalid symbol 32, offset 2."},
             {"Zm9v\n", "Invalid symbol 10, offset 4."},
             {"Zg==Zg==", "Invalid symbol 61, offset 3."},  // padding in the middle
             {"Zh==", "Invalid last symbol 104, offset 1."},
             {"Zm9=", "Invalid last symbol 57, offset 2."},
             {"Zg", "Invalid padding"},
             {"Zg=", "Invalid padding"},
             {"Zm8==", "Invalid padding"},
             {"Zm9v=", "Invalid padding"},
             {"Z", "Invalid input length: 1"},
             {"Zm9vY", "Invalid input length: 5"},
             {"Zm9vY===", "Invalid input length: 5"},
         }) {
        const auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded.has_value()) << text;
        EXPECT_EQ(decoded.error(), message) << text;
    }
}

}  // namespace
}  // namespace korvessa
