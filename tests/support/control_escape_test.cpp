#include "support/control_escape.hpp"

#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace korvessa {
namespace {

TEST(ControlEscapes, ControlsAndStrayBytesBecomeVisibleAndTheRestStays) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"a\tb\rc", "a\\tb\\rc"},
        {"set\nup.msi", "set\\x0aup.msi"},
        {std::string_view("\0\x01\x1b\x1f", 4), "\\x00\\x01\\x1b\\x1f"},
        {"\x7f", "\\x7f"},
        // C1 controls: CSI erase-screen and cursor moves, an OSC title ended by ST.
        {"\u009b2J\u009b1;1H\u009d0;OWNED\u009c", "\\u{9b}2J\\u{9b}1;1H\\u{9d}0;OWNED\\u{9c}"},
        {"\u0080\u009f", "\\u{80}\\u{9f}"},
        // Bytes that are no part of valid UTF-8, each on its own: a lone C1 byte,
        // bytes never in UTF-8, a cut sequence, an overlong form, a surrogate.
        {"https://d.example/\x9b"
         "2J",
         "https://d.example/\\x9b2J"},
        {"\xff\xfe\xc0\xc1\xf5", "\\xff\\xfe\\xc0\\xc1\\xf5"},
        {"\xe6\x9b"
         "发\xc2",
         "\\xe6\\x9b发\\xc2"},
        {"\xc2"
         "A",
         "\\xc2A"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        // A blank, the last printable, a backslash and UTF-8 from U+00A0 on pass unchanged.
        {" ~\\发现新版本", " ~\\发现新版本"},
        {"\u00a0é\u200b😀", "\u00a0é\u200b😀"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(escape_control_characters(text), escaped);
    }
}

}  // namespace
}  // namespace korvessa
