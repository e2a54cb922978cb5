// Text from outside (a manifest, a server's answer, an archive's entry names)
// made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace korvessa {

// `text` with everything a terminal could act on written as a visible escape:
//   tab and carriage return             "\t", "\r"
//   other C0 controls and DEL (0x7f)    "\x" and the byte's two lower-case hex digits
//   C1 controls U+0080–U+009F           "\u{" and the code point's two lower-case hex digits "}"
//   each byte not part of valid UTF-8   "\x" and the byte's two lower-case hex digits
// Line feeds are escaped too; a caller that keeps line breaks splits first.
// Every other character, printable ASCII and well-formed UTF-8, stays as it is.
std::string escape_control_characters(std::string_view text);

}  // namespace korvessa
