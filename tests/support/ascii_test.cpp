#include "support/ascii.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace korvessa {
namespace {

TEST(AsciiTrim, DropsOnlyTheNamedBlanksAtEitherEnd) {
    const struct {
        std::string_view text;
        std::string_view blanks;
        std::string_view trimmed;
    } cases[] = {
        {"", ascii_whitespace, ""},
        {" \t\n\v\f\r", ascii_whitespace, ""},
        {"\r\n level = warn \t", ascii_whitespace, "level = warn"},
        {"a", ascii_whitespace, "a"},
        // Non-breaking space and other UTF-8 are no ASCII blanks.
        {"\u00a0x\u00a0", ascii_whitespace, "\u00a0x\u00a0"},
        {" \ttext/html\t ", " \t", "text/html"},
        {"\rtext/html\n", " \t", "\rtext/html\n"},
        {"  ", " \t", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii_trim(c.text, c.blanks), c.trimmed) << escape_ascii_controls(c.text);
    }
}

TEST(AsciiControlEscapes, ControlCharactersBecomeVisibleAndTheRestStays) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"a\tb\rc", "a\\tb\\rc"},
        {"set\nup.msi", "set\\x0aup.msi"},
        {std::string_view("\0\x01\x1b\x1f", 4), "\\x00\\x01\\x1b\\x1f"},
        {"\x7f", "\\x7f"},
        // A blank, the last printable, a backslash, UTF-8 and a stray high byte pass unchanged.
        {" ~\\发现新版本\xff", " ~\\发现新版本\xff"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(escape_ascii_controls(text), escaped);
    }
}

}  // namespace
}  // namespace korvessa
