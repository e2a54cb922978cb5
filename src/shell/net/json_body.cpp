#include "shell/net/json_body.hpp"

namespace kvshell {
namespace {

// The deepest nesting of arrays and objects in the text, brackets inside
// strings left out; counting stops once past `limit`.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace

HttpResult<nlohmann::json> decode_json_body(std::string_view body) {
    const auto undecodable =
        std::unexpected(HttpError{HttpErrorKind::decode, "error decoding response body"});
    if (nests_deeper_than(body, json_nesting_limit)) {
        return undecodable;
    }
    auto value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded()) {
        return undecodable;
    }
    return value;
}

}  // namespace kvshell
