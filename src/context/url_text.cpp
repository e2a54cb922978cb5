#include "context/url_text.hpp"

#include <fmt/format.h>

#include "support/curl_url.hpp"

namespace korvessa {
std::expected<std::string, std::string> parse_url_text(std::string_view text) {
    const CurlUrl url(curl_url());
    if (!url) {
        return std::unexpected(std::string("out of memory"));
    }
    const std::string owned(text);
    if (const CURLUcode set = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0); set != CURLUE_OK) {
        return std::unexpected(fmt::format("invalid URL `{}`: {}", owned, curl_url_strerror(set)));
    }
    char* raw = nullptr;
    const CURLUcode got = curl_url_get(url.get(), CURLUPART_URL, &raw, 0);
    const CurlText normalised(raw);
    if (got != CURLUE_OK) {
        return std::unexpected(fmt::format("invalid URL `{}`: {}", owned, curl_url_strerror(got)));
    }
    return std::string(normalised.get());
}

}  // namespace korvessa
