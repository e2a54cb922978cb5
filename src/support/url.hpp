// The one URL reader: libcurl's URL parser behind a handle that gives back
// parts, and the origin rules built on them. Whoever includes it links libcurl.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/curl_url.hpp"

namespace korvessa {

class Url {
public:
    // Nothing when libcurl has no memory for a handle.
    static std::optional<Url> make();

    // Reads `text` as an absolute URL with libcurl's CURLU_* `flags`; the
    // error is the parser's message. An embedded NUL is malformed input: the
    // parser would read only up to it.
    std::expected<void, std::string> set(std::string_view text, unsigned int flags = 0);

    // A part the URL lacks (user, password, host, port, query, fragment) is
    // nothing; any other failure is the parser's message.
    std::expected<std::optional<std::string>, std::string> part(CURLUPart which) const;

private:
    explicit Url(CurlUrl handle) : handle_(std::move(handle)) {}
    CurlUrl handle_;
};

// 80 for http and ws, 443 for https and wss, 21 for ftp.
bool is_default_port(std::string_view scheme, std::string_view port);

// "scheme://host" with ":port" unless it is the scheme's default; scheme and
// host in ASCII lower case.
std::string url_origin(std::string_view scheme, std::string_view host,
                       const std::optional<std::string>& port);

}  // namespace korvessa
