/*
 * Table tests for percent_decode and percent_encode, each row pairing an input with its exact
 * expected bytes.
 */
#include "shell/net/percent_decoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kvshell {
namespace {

using namespace std::string_literals;

// Only a percent followed by two hex digits, in either case, is decoded; any other percent stays
// literal, '+' stays '+', and one pass is made, so "%2541" gives "%41".
TEST(PercentDecoding, DecodesOnlyAPercentBeforeTwoHexDigits) {
    for (const auto& [text, bytes] : std::initializer_list<std::pair<std::string, std::string>>{
             {"", ""},
             {"plain/path", "plain/path"},
             {"%41%62", "Ab"},
             {"%e6%BE%9c", "\xE6\xBE\x9C"},
             {"%2F%2e%2E", "/.."},
             {"%00x", "\0x"s},
             {"%FF", "\xFF"},
             {"a+b", "a+b"},
             {"%", "%"},
             {"%4", "%4"},
             {"x%4", "x%4"},
             {"%41%", "A%"},
             {"%%41", "%A"},
             {"%zz%4g%g4", "%zz%4g%g4"},
             {"%2541", "%41"},
         }) {
        EXPECT_EQ(percent_decode(text), bytes) << text;
    }
}

// The rule passed in chooses which bytes to escape, here 0x20 and below, 0x7F and above, and '#';
// so a space becomes "%20", while '%' itself is left as is.
TEST(PercentEncoding, EscapesTheBytesItsRuleNamesInUpperCaseHex) {
    const auto blanks_and_hash = [](unsigned char byte) {
        return byte <= 0x20 || byte >= 0x7F || byte == '#';
    };
    for (const auto& [text, escaped] : std::initializer_list<std::pair<std::string, std::string>>{
             {"", ""},
             {"a b#c", "a%20b%23c"},
             {"\x01\x7F\xC3\xA9", "%01%7F%C3%A9"},
             {"%41/=&+", "%41/=&+"},
             {"\0"s, "%00"},
         }) {
        EXPECT_EQ(percent_encode(text, blanks_and_hash), escaped) << text;
    }
}

}  // namespace
}  // namespace kvshell
