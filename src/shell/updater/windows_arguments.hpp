// Splitting a Windows parameter text into arguments, as the program started
// with it does: the C runtime's rules for most programs (an NSIS installer),
// msiexec's own for msiexec.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvshell {

// Blanks and tabs outside double quotes separate arguments; 2n backslashes
// before a double quote give n backslashes and the quote opens or closes a
// quoted part, 2n + 1 give n backslashes and a literal quote; other backslashes
// are literal; inside a quoted part, two double quotes give one literal quote.
std::vector<std::string> split_windows_arguments(std::string_view parameters);

// msiexec's reading: blanks outside double quotes separate arguments; a double
// quote opens or closes a quoted part; inside one, two double quotes give one
// literal quote; a backslash is an ordinary character.
std::vector<std::string> split_msiexec_arguments(std::string_view parameters);

}  // namespace kvshell
