// Absolute URLs as the HTTP client understands them.
#pragma once

#include <string>
#include <string_view>

#include "shell/status.hpp"

namespace kvshell {

struct ParsedUrl {
    // The URL written back in normal form: scheme and host in lower case, no
    // default port, dot segments resolved, and the characters a browser would
    // escape percent-encoded (in the path also "{" and "}", in the query not).
    std::string text;
    std::string scheme;  // lower case
    std::string host;    // ASCII letters in lower case; an IPv6 address in brackets; empty in file:///x
    // Scheme, host and a port other than the scheme's default ("https://h:8443").
    std::string origin;
};

// Parses an absolute URL of any scheme; the error is the parser's message.
Result<ParsedUrl> parse_url(std::string_view text);

}  // namespace kvshell
