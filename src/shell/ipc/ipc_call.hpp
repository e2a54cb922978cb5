// A page call as either transport reads it, before the shell has checked it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace kvshell {

// Header names are kept as the page sent them; lookups ignore letter case.
struct HeaderNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using Headers = std::map<std::string, std::string, HeaderNameLess>;

struct IncomingCall {
    std::string command;
    // JSON, or raw bytes as a JSON binary value.
    nlohmann::json payload;
    Headers headers;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    std::string invoke_key;
    // The calling document's address or origin, as a URL text.
    std::string origin;
};

}  // namespace kvshell
