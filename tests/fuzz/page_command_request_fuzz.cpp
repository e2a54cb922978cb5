// A page command as a POST to the shell's ipc scheme, written like an HTTP
// request: "METHOD PATH", header lines "Name: value", an empty line, the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "shell/ipc/answer_json.hpp"
#include "shell/ipc/call_origin.hpp"
#include "shell/ipc/ipc_request.hpp"

namespace {

using korvessa::fuzz::require;

// The first line splits at its first space into method and path. Header lines follow until an
// empty line or the end of the text, and whatever remains is the body. Missing pieces become empty
// strings.
kvshell::HttpRequest read_request(std::string_view text) {
    kvshell::HttpRequest request;
    // Each call returns the text up to the next newline and drops that text along with the
    // newline. At the end it returns the remainder and leaves the text empty, so later calls give
    // empty lines and the header loop ends.
    auto line = [&text] {
        const auto end = std::min(text.find('\n'), text.size());
        const auto taken = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        return taken;
    };
    const auto start = line();
    const auto blank = std::min(start.find(' '), start.size());
    request.method = start.substr(0, blank);
    request.path = start.substr(std::min(blank + 1, start.size()));
    // A line without a colon becomes a header name with an empty value. A repeated name replaces
    // the earlier value, and a trailing "\r" stays in place.
    for (auto header = line(); !header.empty(); header = line()) {
        const auto colon = std::min(header.find(':'), header.size());
        auto value = header.substr(std::min(colon + 1, header.size()));
        // Only leading spaces are cut from the value; trailing spaces stay.
        value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
        request.headers.insert_or_assign(std::string(header.substr(0, colon)), std::string(value));
    }
    request.body = text;
    return request;
}

std::string header_or_empty(const kvshell::HeaderMap& headers, std::string_view name) {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

// Makes header text comparable with std::to_string, so "007" becomes "7", and "000" or "" become
// "0". A missing callback header must therefore read as id 0.
std::string without_leading_zeros(std::string text) {
    const auto digit = text.find_first_not_of('0');
    return digit == std::string::npos ? "0" : text.substr(digit);
}

bool is_local_origin_text(std::string_view origin) {
    return origin == "kvshell://localhost" || origin == "ipc://localhost";
}

void check_call(const kvshell::HttpRequest& request, const kvshell::IncomingCall& call) {
    require(request.method == "POST", "only a POST becomes a call");
    // A missing invoke key or Origin header must leave the call's field empty.
    require(call.invoke_key == header_or_empty(request.headers, kvshell::invoke_key_header),
            "the invoke key is the header's");
    require(call.origin == header_or_empty(request.headers, "Origin"), "the origin is the Origin header");
    require(std::to_string(call.callback) ==
                    without_leading_zeros(header_or_empty(request.headers, kvshell::callback_header)) &&
                std::to_string(call.error) ==
                    without_leading_zeros(header_or_empty(request.headers, kvshell::error_header)),
            "the callback ids are the headers' decimal numbers");
    if (call.payload.is_binary()) {
        const auto& bytes = call.payload.get_binary();
        require(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) == request.body,
                "a binary payload is the body's bytes");
    }
    // What the router does next: classify the origin, and answer, perhaps
    // with a rejection that names the command.
    if (const auto origin = kvshell::classify_origin(call.origin);
        origin && origin->kind == kvshell::OriginKind::local) {
        require(is_local_origin_text(origin->origin), "only the shell's own origins count as local");
    }
    (void)kvshell::call_answer(true, call.payload);
    (void)kvshell::call_answer(false, "Command " + call.command + " not found");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto request = read_request(korvessa::fuzz::as_text(data, size));
    const auto call = kvshell::read_ipc_request(request);
    if (call) {
        check_call(request, *call);
        return 0;
    }
    // A refused request still carries an HTTP answer, whose status depends on the method.
    const auto& answer = call.error();
    if (request.method == "OPTIONS") {
        require(answer.status == 200, "a preflight is answered 200");
    } else if (request.method != "POST") {
        require(answer.status == 405, "a method other than POST is answered 405");
    } else {
        require(answer.status == 500 && !answer.body.empty(),
                "a refused POST is answered 500 with the reason");
    }
    return 0;
}
