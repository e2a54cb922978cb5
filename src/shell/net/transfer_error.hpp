// The HTTP client's error for a transfer that libcurl ended with a fault.
#pragma once

#include <cstdint>
#include <string_view>

#include <curl/curl.h>

#include "shell/net/http_error.hpp"

namespace kvshell {

// How far a request had got when it failed.
enum class TransferStage : std::uint8_t {
    sending,    // sent (or being sent), no final answer's head yet
    answering,  // the final answer's head is in: the body is being read
};

// "builder error for url (…)" when libcurl refused the URL itself; otherwise
// the fault of a request that was made: the redirect error, the body error
// once the answer is being read, else the sending error, whatever the cause
// (a failed allocation or an oversized header as much as a lost connection).
HttpError transfer_error(CURLcode code, TransferStage stage, std::string_view url);

// "builder error": a request that could not be made at all.
HttpError builder_error();

// "error following redirect for url (…)", naming the hop that was refused.
HttpError redirect_error(std::string_view url);

}  // namespace kvshell
