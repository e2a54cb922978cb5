/*
 * Wraps libcurl's URL API. parse_url hands the text to curl, then reads back the whole URL in
 * curl's normalised form, along with its scheme. The handle and each returned string are owned by
 * unique_ptrs whose deleters call curl_url_cleanup and curl_free, so every return path releases
 * them.
 */
#include "shell/url_parser.hpp"

#include <memory>

#include <curl/curl.h>

namespace kvshell {
namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

Result<std::string> url_part(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    // A failed lookup is turned into curl's message for the error code.
    if (const auto code = curl_url_get(url, part, &raw, 0); code != CURLUE_OK) {
        return fail(curl_url_strerror(code));
    }
    const std::unique_ptr<char, CurlStringDeleter> owned(raw);
    // The text is copied into the std::string before `owned` frees the curl buffer at scope exit.
    return std::string(raw);
}

}  // namespace

Result<ParsedUrl> parse_url(std::string_view text) {
    const std::unique_ptr<CURLU, UrlHandleDeleter> url(curl_url());
    if (!url) {
        return fail("out of memory");
    }
    // The parser needs a terminated string; an embedded NUL is not a URL.
    const std::string terminated(text);
    // c_str() would stop at the NUL and parse only a prefix, so such text is refused as malformed.
    if (terminated.find('\0') != std::string::npos) {
        return fail(curl_url_strerror(CURLUE_MALFORMED_INPUT));
    }
    // CURLU_NON_SUPPORT_SCHEME accepts schemes that curl itself cannot fetch.
    if (const auto code = curl_url_set(url.get(), CURLUPART_URL, terminated.c_str(), CURLU_NON_SUPPORT_SCHEME);
        code != CURLUE_OK) {
        return fail(curl_url_strerror(code));
    }
    // The URL is read back rather than taken from the input, so callers get curl's normalised
    // form.
    auto written = url_part(url.get(), CURLUPART_URL);
    if (!written) {
        return std::unexpected(written.error());
    }
    auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (!scheme) {
        return std::unexpected(scheme.error());
    }
    return ParsedUrl{std::move(*written), std::move(*scheme)};
}

}  // namespace kvshell
