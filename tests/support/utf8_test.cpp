#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvessa {
namespace {

TEST(Utf8, AcceptsWellFormedText) {
    for (const std::string text :
         {"", "untrusted comment: minisign", "澜汐云帆", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(is_valid_utf8(text)) << text;
    }
}

TEST(Utf8, RefusesMalformedText) {
    for (const std::string text : {
             "\x80",              // a continuation byte alone
             "\xC0\xAF",          // overlong
             "\xE0\x80\xAF",      // overlong
             "\xED\xA0\x80",      // a surrogate
             "\xF4\x90\x80\x80",  // above U+10FFFF
             "\xE6\xBE",          // cut off
             "a\xFF",
         }) {
        EXPECT_FALSE(is_valid_utf8(text)) << text;
    }
}

}  // namespace
}  // namespace korvessa
