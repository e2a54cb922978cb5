#include "shell/net/percent_decoding.hpp"

#include <climits>
#include <new>

#include <fmt/format.h>

#include "support/curl_url.hpp"

namespace kvshell {
namespace {

// libcurl takes an int length: a longer text is decoded in pieces, each cut
// right before a "%" or away from one, so that no escape is split.
std::size_t piece_end(std::string_view text, std::size_t from) {
    constexpr std::size_t most = INT_MAX / 2;
    if (text.size() - from <= most) {
        return text.size();
    }
    std::size_t end = from + most;
    while (text[end] != '%' && (text[end - 1] == '%' || text[end - 2] == '%')) {
        --end;
    }
    return end;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t from = 0; from < text.size();) {
        const auto end = piece_end(text, from);
        int length = 0;
        const korvessa::CurlText decoded(
            curl_easy_unescape(nullptr, text.data() + from, static_cast<int>(end - from), &length));
        if (!decoded) {
            throw std::bad_alloc();
        }
        bytes.append(decoded.get(), static_cast<std::size_t>(length));
        from = end;
    }
    return bytes;
}

// Our own: libcurl's encoders escape every byte but letters, digits and "-._~"
// (curl_easy_escape), or write lower-case hex, "+" for a blank in a query and
// "%25" for an existing escape (CURLU_URLENCODE); URLs here keep the bytes a
// browser keeps.
std::string percent_encode(std::string_view text, const std::function<bool(unsigned char)>& escaped) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (escaped(byte)) {
            out += fmt::format("%{:02X}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace kvshell
