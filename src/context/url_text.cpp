#include "context/url_text.hpp"

#include <curl/curl.h>

#include <memory>

#include <fmt/format.h>

namespace korvessa {
namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

}  // namespace

std::expected<std::string, std::string> parse_url_text(std::string_view text) {
    const std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    if (!url) {
        return std::unexpected(std::string("out of memory"));
    }
    const std::string owned(text);
    if (const CURLUcode set = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0); set != CURLUE_OK) {
        return std::unexpected(fmt::format("invalid URL `{}`: {}", owned, curl_url_strerror(set)));
    }
    char* raw = nullptr;
    const CURLUcode got = curl_url_get(url.get(), CURLUPART_URL, &raw, 0);
    const std::unique_ptr<char, CurlTextDeleter> normalised(raw);
    if (got != CURLUE_OK) {
        return std::unexpected(fmt::format("invalid URL `{}`: {}", owned, curl_url_strerror(got)));
    }
    return std::string(normalised.get());
}

}  // namespace korvessa
