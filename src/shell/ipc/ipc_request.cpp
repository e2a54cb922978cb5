/*
 * Reads page calls that arrive over the custom scheme as HTTP requests, and builds the HTTP
 * answers sent back. read_ipc_request answers OPTIONS preflights itself and refuses other non-POST
 * methods with 405. Otherwise it takes the command from the path and the invoke key, origin and
 * callback ids from headers. The payload comes from the body, read according to its content type.
 * Every reading fault becomes a 500 plain-text answer. call_answer reports success or failure in
 * the response header rather than in the status, and every answer carries the cross-origin
 * headers.
 */
#include "shell/ipc/ipc_request.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "shell/ipc/answer_json.hpp"
#include "shell/net/percent_decoding.hpp"
#include "shell/net/url_parser.hpp"
#include "support/ascii.hpp"

namespace kvshell {
namespace {

using nlohmann::json;

// Every answer of the scheme can be read by any page of the window, whatever its origin.
void add_cross_origin_headers(HttpAnswer& answer) {
    // Exposing the response header lets a cross-origin page's script read whether the call
    // resolved; without it the browser hides that header.
    answer.headers.emplace_back("Access-Control-Allow-Origin", "*");
    answer.headers.emplace_back("Access-Control-Expose-Headers", std::string(response_header));
}

HttpAnswer text_answer(int status, std::string text) {
    HttpAnswer answer{.status = status, .headers = {{"Content-Type", "text/plain"}}, .body = std::move(text)};
    add_cross_origin_headers(answer);
    return answer;
}

HttpAnswer preflight_answer() {
    // Allowing every request header lets the page send the invoke key and callback headers, which
    // are not on the CORS safe list.
    HttpAnswer answer{.status = 200, .headers = {{"Access-Control-Allow-Headers", "*"}}, .body = {}};
    add_cross_origin_headers(answer);
    return answer;
}

std::optional<std::string_view> header(const HeaderMap& headers, std::string_view name) {
    if (const auto found = headers.find(name); found != headers.end()) {
        return found->second;
    }
    return std::nullopt;
}

// Digits only: from_chars rejects a sign and leading blanks, the end check rejects trailing text,
// and values above 4294967295 report a range fault. So "42" passes, while "+42", "42 " and
// "4294967296" fail.
std::optional<std::uint32_t> decimal_id(std::string_view text) {
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, fault] = std::from_chars(text.data(), end, value);
    if (text.empty() || fault != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// HTTP token characters are letters, digits and the listed specials; an empty part, as in "text/",
// fails.
bool is_token(std::string_view text) {
    constexpr std::string_view specials = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::ranges::all_of(text, [specials](char c) {
        return korvessa::is_ascii_alnum(c) || specials.find(c) != std::string_view::npos;
    });
}

// "type/subtype" in lower case, parameters dropped; nothing when unreadable.
std::optional<std::string> media_type(std::string_view content_type) {
    // Blanks and tabs only: HTTP's optional whitespace around a header value's parts.
    const auto essence = korvessa::ascii_trim(content_type.substr(0, content_type.find(';')), " \t");
    // For "Application/JSON ; charset=utf-8" the essence is "Application/JSON", which passes and
    // is lowered to "application/json".
    const auto slash = essence.find('/');
    if (slash == std::string_view::npos || !is_token(essence.substr(0, slash)) ||
        !is_token(essence.substr(slash + 1))) {
        return std::nullopt;
    }
    return korvessa::ascii_lower(essence);
}

// Reads the body by its content type into the call's payload.
std::optional<std::string> read_payload(const HttpRequest& request, IncomingCall& call) {
    // A request without Content-Type is read as raw bytes, just like application/octet-stream; a
    // header that is present but unreadable is refused.
    const auto content_type = header(request.headers, "Content-Type");
    if (!content_type) {
        call.payload = json::binary(json::binary_t::container_type(request.body.begin(), request.body.end()));
        return std::nullopt;
    }
    const auto type = media_type(*content_type);
    if (!type) {
        return "unknown content type";
    }
    if (*type == "application/octet-stream") {
        call.payload = json::binary(json::binary_t::container_type(request.body.begin(), request.body.end()));
        return std::nullopt;
    }
    if (*type == "application/json") {
        // Parsed without exceptions; an empty body is not valid JSON and is refused.
        call.payload = json::parse(request.body, nullptr, false);
        if (call.payload.is_discarded()) {
            return "the payload is not valid JSON";
        }
        return std::nullopt;
    }
    // Other types, text/plain and form data among them, are refused, with the lowered type in the
    // text.
    return fmt::format("content type {} is not implemented", *type);
}

std::expected<IncomingCall, std::string> read_call(const HttpRequest& request) {
    IncomingCall call;
    // Only one leading slash is removed: a path "//x" keeps "/x" before decoding.
    auto path = request.path;
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    call.command = percent_decode(path);

    // Steps run in this order, and the first missing or malformed header ends the read; the key's
    // value is not compared here.
    const auto key = header(request.headers, invoke_key_header);
    if (!key) {
        return std::unexpected(fmt::format("missing {} header", invoke_key_header));
    }
    call.invoke_key = *key;
    const auto origin = header(request.headers, "Origin");
    if (!origin) {
        return std::unexpected(std::string("missing Origin header"));
    }
    // The Origin text is only validated; the call stores the header as sent, not the parsed
    // origin.
    if (auto parsed = parse_url(*origin); !parsed) {
        return std::unexpected(fmt::format("Origin header is not a valid URL: {}", parsed.error()));
    }
    call.origin = *origin;
    // One loop writes both ids through pointers to their fields, so the callback header is checked
    // before the error header.
    for (const auto& [name, target] :
         {std::pair{callback_header, &call.callback}, {error_header, &call.error}}) {
        const auto value = header(request.headers, name);
        if (!value) {
            return std::unexpected(fmt::format("missing {} header", name));
        }
        const auto id = decimal_id(*value);
        if (!id) {
            return std::unexpected(fmt::format("{} header is not an unsigned 32-bit number", name));
        }
        *target = *id;
    }
    // The body is read only after every header has passed, so a bad body never hides a header
    // fault.
    if (auto fault = read_payload(request, call)) {
        return std::unexpected(std::move(*fault));
    }
    // All request headers are kept, the shell's own ones included, with names as the page sent
    // them.
    call.headers = request.headers;
    return call;
}

}  // namespace

std::expected<IncomingCall, HttpAnswer> read_ipc_request(const HttpRequest& request) {
    // A preflight comes back as an answer rather than a call, so no command runs for it.
    if (request.method == "OPTIONS") {
        return std::unexpected(preflight_answer());
    }
    if (request.method != "POST") {
        return std::unexpected(text_answer(405, "only POST and OPTIONS are allowed"));
    }
    auto call = read_call(request);
    if (!call) {
        // Every reading fault is sent back as a 500 carrying its text, for example "missing Origin
        // header".
        return std::unexpected(refused_request(std::move(call.error())));
    }
    return std::move(*call);
}

// The status is 200 even for a rejected call; the page tells the two apart by the response
// header's "ok" or "error".
HttpAnswer call_answer(bool resolved, const nlohmann::json& value) {
    HttpAnswer answer{.status = 200, .headers = {}, .body = {}};
    answer.headers.emplace_back(std::string(response_header), resolved ? "ok" : "error");
    // Binary values go back as raw bytes, unlike answer_json, which would turn them into a number
    // array.
    if (value.is_binary()) {
        answer.headers.emplace_back("Content-Type", "application/octet-stream");
        answer.body.assign(value.get_binary().begin(), value.get_binary().end());
    } else {
        answer.headers.emplace_back("Content-Type", "application/json");
        answer.body = answer_json(value);
    }
    add_cross_origin_headers(answer);
    return answer;
}

HttpAnswer refused_request(std::string text) {
    return text_answer(500, std::move(text));
}

}  // namespace kvshell
