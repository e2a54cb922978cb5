/*
 * Checks two helpers for download answers: read_content_length, which turns a Content-Length text
 * into a number or nothing, and download_status_error, which turns an HTTP status into the
 * download failure text.
 */
#include "shell/updater/download_answer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kvshell {
namespace {

TEST(DownloadAnswer, ReadsContentLengthForms) {
    // Only decimal digits with at most one leading "+" are accepted, leading zeros included.
    // 18446744073709551615 is UINT64_MAX, and one more overflows to nothing, as do a bare sign, a
    // minus, spaces, exponents, hex and lists.
    const std::optional<std::uint64_t> none;
    for (const auto& [text, value] :
         std::initializer_list<std::pair<std::string, std::optional<std::uint64_t>>>{
             {"0", 0},
             {"32868", 32868},
             {"+32868", 32868},
             {"007", 7},
             {"18446744073709551615", UINT64_MAX},
             {"18446744073709551616", none},
             {"", none},
             {"+", none},
             {"-1", none},
             {"++1", none},
             {" 12", none},
             {"12 ", none},
             {"1e3", none},
             {"0x10", none},
             {"12,13", none},
         }) {
        EXPECT_EQ(read_content_length(text), value) << '"' << text << '"';
    }
}

// Status 599 has no reason phrase and gets "<unknown status code>"; a 304 counts as a failure too.
TEST(DownloadAnswer, StatusTextHasBackquotesAndTheReasonPhrase) {
    for (const auto& [status, text] : std::initializer_list<std::pair<long, std::string>>{
             {404, "`Download request failed with status: 404 Not Found`"},
             {418, "`Download request failed with status: 418 I'm a teapot`"},
             {500, "`Download request failed with status: 500 Internal Server Error`"},
             {599, "`Download request failed with status: 599 <unknown status code>`"},
             {304, "`Download request failed with status: 304 Not Modified`"},
         }) {
        EXPECT_EQ(download_status_error(status), text);
    }
}

}  // namespace
}  // namespace kvshell
