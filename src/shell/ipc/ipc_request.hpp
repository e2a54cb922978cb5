// Reading a POST of the shell's ipc scheme, and the answers the scheme gives.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include "shell/ipc/ipc_call.hpp"
#include "shell/net/http_message.hpp"

namespace kvshell {

inline constexpr std::string_view callback_header = "Kvshell-Callback";
inline constexpr std::string_view error_header = "Kvshell-Error";
inline constexpr std::string_view invoke_key_header = "Kvshell-Invoke-Key";
inline constexpr std::string_view response_header = "Kvshell-Ipc-Response";

struct HttpRequest {
    std::string_view method;
    // The URL's path, still percent-encoded, with its leading "/".
    std::string_view path;
    HeaderMap headers;
    std::string_view body;
};

// A call to check, or the answer the request gets at once (a preflight, a
// method other than POST, a refused request). Never throws.
std::expected<IncomingCall, HttpAnswer> read_ipc_request(const HttpRequest& request);

// The scheme's answer to a call: 200 with the outcome in `Kvshell-Ipc-Response`.
HttpAnswer call_answer(bool resolved, const nlohmann::json& value);
// 500 with the fault's text, which rejects the page's promise with it.
HttpAnswer refused_request(std::string text);

}  // namespace kvshell
