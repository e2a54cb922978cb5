// Absolute URLs as the HTTP client understands them.
#pragma once

#include <string>
#include <string_view>

#include "shell/status.hpp"

namespace kvshell {

struct ParsedUrl {
    std::string text;    // the URL as the parser writes it back
    std::string scheme;  // lower case
};

// Parses an absolute URL of any scheme; the error is the parser's message.
Result<ParsedUrl> parse_url(std::string_view text);

}  // namespace kvshell
