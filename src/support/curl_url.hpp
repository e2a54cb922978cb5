// Owning handles for libcurl's URL parser and the texts it hands out. Header
// only: whoever includes it links libcurl.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace korvessa {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

}  // namespace korvessa
