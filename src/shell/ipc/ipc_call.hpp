// A page call as either transport reads it, before the shell has checked it.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/net/http_message.hpp"

namespace kvshell {

struct IncomingCall {
    std::string command;
    // JSON, or raw bytes as a JSON binary value.
    nlohmann::json payload;
    HeaderMap headers;  // names as the page sent them
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    std::string invoke_key;
    // The calling document's address or origin, as a URL text.
    std::string origin;
};

}  // namespace kvshell
