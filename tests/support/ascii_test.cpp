#include "support/ascii.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/control_escape.hpp"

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
        EXPECT_EQ(ascii_trim(c.text, c.blanks), c.trimmed) << escape_control_characters(c.text);
    }
}

}  // namespace
}  // namespace korvessa
