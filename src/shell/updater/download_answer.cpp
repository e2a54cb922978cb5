/*
 * Turns parts of an HTTP answer into values and text for the download. A Content-Length header is
 * parsed strictly into a 64-bit count, and a status code is looked up in the reason-phrase table
 * to build the message that a failed download reports. The functions keep no state, and
 * download_status_error is the only one that calls another.
 */
#include "shell/updater/download_answer.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "support/ascii.hpp"

namespace kvshell {
namespace {

// The registered reason phrases (RFC 9110 and the registry's additions).
constexpr std::pair<long, std::string_view> reason_phrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

// Only one leading "+" is dropped, so "+" alone is left empty and gives nothing, as does "++5".
std::optional<std::uint64_t> read_content_length(std::string_view header_value) {
    if (header_value.starts_with('+')) {
        header_value.remove_prefix(1);
    }
    if (header_value.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    constexpr auto limit = std::numeric_limits<std::uint64_t>::max();
    for (const char c : header_value) {
        if (!korvessa::is_ascii_digit(c)) {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Digits are folded in from left to right, and this guard rejects a step before it can
        // overflow. For 18446744073709551615 the last step has value 1844674407370955161. Digit 5
        // passes because (limit - 5) / 10 equals that value. Digit 6 gives (limit - 6) / 10 =
        // 1844674407370955160, which is smaller than the value, so nothing is returned.
        if (value > (limit - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// A linear search over the table by code, so the table's order does not matter. A code the table
// lacks, such as 299, gives the placeholder text.
std::string_view status_reason_phrase(long status) {
    const auto* found = std::ranges::find(reason_phrases, status, &std::pair<long, std::string_view>::first);
    return found == std::ranges::end(reason_phrases) ? "<unknown status code>" : found->second;
}

std::string download_status_error(long status) {
    return fmt::format("`Download request failed with status: {} {}`", status, status_reason_phrase(status));
}

}  // namespace kvshell
