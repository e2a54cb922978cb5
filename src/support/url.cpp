/*
 * Wraps a libcurl URL handle that takes a URL and gives back its parts, plus the origin text built
 * from a scheme, host and port.
 */
#include "support/url.hpp"

#include "support/ascii.hpp"

namespace korvessa {

std::optional<Url> Url::make() {
    CurlUrl handle(curl_url());
    if (!handle) {
        return std::nullopt;
    }
    return Url(std::move(handle));
}

std::expected<void, std::string> Url::set(std::string_view text, unsigned int flags) {
    // The copy supplies the terminating NUL that curl_url_set needs, and it lets an embedded NUL
    // be caught first.
    const std::string terminated(text);
    if (terminated.find('\0') != std::string::npos) {
        return std::unexpected(std::string(curl_url_strerror(CURLUE_MALFORMED_INPUT)));
    }
    if (const auto code = curl_url_set(handle_.get(), CURLUPART_URL, terminated.c_str(), flags);
        code != CURLUE_OK) {
        return std::unexpected(std::string(curl_url_strerror(code)));
    }
    return {};
}

std::expected<std::optional<std::string>, std::string> Url::part(CURLUPart which) const {
    char* raw = nullptr;
    const auto code = curl_url_get(handle_.get(), which, &raw, 0);
    // Taking ownership at once frees the returned text on every path below, including the
    // missing-part and error ones.
    const CurlText owned(raw);
    if (code == CURLUE_NO_USER || code == CURLUE_NO_PASSWORD || code == CURLUE_NO_HOST ||
        code == CURLUE_NO_PORT || code == CURLUE_NO_QUERY || code == CURLUE_NO_FRAGMENT) {
        return std::nullopt;
    }
    if (code != CURLUE_OK) {
        return std::unexpected(std::string(curl_url_strerror(code)));
    }
    return std::optional<std::string>(owned.get());
}

bool is_default_port(std::string_view scheme, std::string_view port) {
    // Ports are compared as exact text, so "080" is not treated as the default for http.
    return ((scheme == "http" || scheme == "ws") && port == "80") ||
           ((scheme == "https" || scheme == "wss") && port == "443") || (scheme == "ftp" && port == "21");
}

std::string url_origin(std::string_view scheme, std::string_view host,
                       const std::optional<std::string>& port) {
    const auto lower_scheme = ascii_lower(scheme);
    std::string text = lower_scheme + "://" + ascii_lower(host);
    if (port && !is_default_port(lower_scheme, *port)) {
        text += ":" + *port;
    }
    return text;
}

}  // namespace korvessa
