#include "shell/net/json_body.hpp"

namespace kvshell {

HttpResult<nlohmann::json> decode_json_body(std::string_view body) {
    const auto undecodable =
        std::unexpected(HttpError{HttpErrorKind::decode, "error decoding response body"});
    using Event = nlohmann::json::parse_event_t;
    bool too_deep = false;
    // The parser names the depth of each array or object as it opens, before
    // anything inside is built; one past the limit is dropped, and so is the body.
    const auto keep_shallow = [&too_deep](int depth, Event event, nlohmann::json&) {
        const bool opens = event == Event::object_start || event == Event::array_start;
        if (opens && static_cast<std::size_t>(depth) >= json_nesting_limit) {
            too_deep = true;
        }
        return !too_deep;
    };
    auto value = nlohmann::json::parse(body, keep_shallow, false);
    if (too_deep || value.is_discarded()) {
        return undecodable;
    }
    return value;
}

}  // namespace kvshell
