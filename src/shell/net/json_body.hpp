// Reading a response body as JSON.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/net/http_error.hpp"

namespace kvshell {

// Deeper nesting than this is refused: no manifest needs it, and rendering or
// walking such a value would only deepen the stack.
inline constexpr std::size_t json_nesting_limit = 64;

// Parses a whole body as JSON; "error decoding response body" when it is not
// JSON or nests arrays and objects deeper than the limit.
HttpResult<nlohmann::json> decode_json_body(std::string_view body);

}  // namespace kvshell
