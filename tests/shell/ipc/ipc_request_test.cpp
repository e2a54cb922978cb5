/*
 * Checks read_ipc_request, which turns a page's HTTP request into a call, and call_answer, which
 * turns a call's outcome into the HTTP reply. The percent-decoded path is the command. The invoke
 * key, origin, callback id and error id come from headers, and Content-Type decides whether the
 * body becomes JSON or raw bytes. A refusal is itself an HttpAnswer with status, body and CORS
 * headers, checked row by row through the parameterized table.
 */
#include "shell/ipc/ipc_request.hpp"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace kvshell::testing {
namespace {

using kvshell::HeaderMap;
using kvshell::HttpAnswer;
using nlohmann::json;

// A request that passes every check; each row of request_cases alters one piece of it. The error
// id is the largest unsigned 32-bit value.
HeaderMap call_headers() {
    return {{"Kvshell-Invoke-Key", "key"},
            {"Origin", "kvshell://localhost"},
            {"Kvshell-Callback", "1"},
            {"Kvshell-Error", "4294967295"},
            {"Content-Type", "application/json"}};
}

// The defaults describe the accepted POST to /quit_app with an empty JSON object, so each row
// names only what it changes.
struct RequestCase {
    std::string name;
    std::string method = "POST";
    std::string path = "/quit_app";
    HeaderMap headers = call_headers();
    std::string body = "{}";
    // Refused: status and body text. Accepted: nothing.
    std::optional<std::pair<int, std::string>> refused = std::nullopt;
    // command and payload are compared only for accepted rows.
    std::string command = "quit_app";
    json payload = json::object();
};

// Lets gtest print a failing parameter by its name instead of dumping its fields.
void PrintTo(const RequestCase& row, std::ostream* out) {
    *out << row.name;
}

// Starts from the full call headers and sets or removes one of them; nullopt removes it, so a row
// can test a missing header.
HeaderMap with(std::string name, std::optional<std::string> value) {
    auto headers = call_headers();
    if (value) {
        headers.insert_or_assign(std::move(name), std::move(*value));
    } else {
        headers.erase(name);
    }
    return headers;
}

// Builds the JSON binary value the reader yields for non-JSON bodies, keeping an embedded NUL byte
// in place.
json bytes(std::string_view text) {
    return json::binary(json::binary_t::container_type(text.begin(), text.end()));
}

// Accepted rows show that Content-Type is matched ignoring case and parameters, that no
// Content-Type means bytes, and that the path is percent-decoded with malformed escapes kept as
// written. Refused rows show that the method is matched with case and that ids must be plain
// decimal unsigned 32-bit numbers. They also show that only JSON and octet-stream bodies are read
// and that OPTIONS gets an empty 200 reply.
std::vector<RequestCase> request_cases() {
    return {
        {.name = "Json"},
        {.name = "JsonWithParametersAndOtherCase",
         .headers = with("content-type", "Application/JSON; charset=utf-8"),
         .body = R"({"a":[1,2]})",
         .payload = {{"a", {1, 2}}}},
        {.name = "OctetStream",
         .headers = with("Content-Type", "application/octet-stream"),
         .body = std::string("a\0b", 3),
         .payload = bytes(std::string_view("a\0b", 3))},
        {.name = "NoContentTypeIsBytes",
         .headers = with("Content-Type", std::nullopt),
         .body = "{}",
         .payload = bytes("{}")},
        {.name = "PercentDecodedName",
         .path = "/plugin%3Aupdater%7Ccheck",
         .command = "plugin:updater|check"},
        {.name = "DecodedBlankAndCapital", .path = "/Quit_app%20", .command = "Quit_app "},
        {.name = "MalformedEscapeStays", .path = "/a%zz%4", .command = "a%zz%4"},
        {.name = "Utf8Name", .path = "/%E6%9B%B4%E6%96%B0", .command = "更新"},
        {.name = "Options", .method = "OPTIONS", .refused = std::pair{200, ""}},
        {.name = "Get", .method = "GET", .refused = std::pair{405, "only POST and OPTIONS are allowed"}},
        {.name = "LowerCasePost",
         .method = "post",
         .refused = std::pair{405, "only POST and OPTIONS are allowed"}},
        {.name = "NoKey",
         .headers = with("Kvshell-Invoke-Key", std::nullopt),
         .refused = std::pair{500, "missing Kvshell-Invoke-Key header"}},
        {.name = "NoOrigin",
         .headers = with("Origin", std::nullopt),
         .refused = std::pair{500, "missing Origin header"}},
        {.name = "OpaqueOrigin",
         .headers = with("Origin", "null"),
         .refused = std::pair{500, "Origin header is not a valid URL: Bad scheme"}},
        {.name = "NoCallback",
         .headers = with("Kvshell-Callback", std::nullopt),
         .refused = std::pair{500, "missing Kvshell-Callback header"}},
        {.name = "NegativeCallback",
         .headers = with("Kvshell-Callback", "-1"),
         .refused = std::pair{500, "Kvshell-Callback header is not an unsigned 32-bit number"}},
        {.name = "ErrorIdTooLarge",
         .headers = with("Kvshell-Error", "4294967296"),
         .refused = std::pair{500, "Kvshell-Error header is not an unsigned 32-bit number"}},
        {.name = "ErrorIdWithSpace",
         .headers = with("Kvshell-Error", "7 "),
         .refused = std::pair{500, "Kvshell-Error header is not an unsigned 32-bit number"}},
        {.name = "OtherContentType",
         .headers = with("Content-Type", "text/plain;charset=utf-8"),
         .refused = std::pair{500, "content type text/plain is not implemented"}},
        {.name = "UnreadableContentType",
         .headers = with("Content-Type", "json"),
         .refused = std::pair{500, "unknown content type"}},
        {.name = "EmptyContentType",
         .headers = with("Content-Type", ""),
         .refused = std::pair{500, "unknown content type"}},
        {.name = "BrokenJson", .body = "{", .refused = std::pair{500, "the payload is not valid JSON"}},
    };
}

// Runs once per RequestCase; the instantiation names each run after its row.
class IpcRequestReader : public ::testing::TestWithParam<RequestCase> {};

TEST_P(IpcRequestReader, ReadsOrRefuses) {
    const auto& row = GetParam();
    const auto read = kvshell::read_ipc_request({row.method, row.path, row.headers, row.body});
    // A refused row also checks the reply headers: every refusal allows any origin, a preflight
    // allows any header, and other refusals are plain text.
    if (row.refused) {
        // read->command is only streamed when the assertion fails, which is exactly when read
        // holds a value.
        ASSERT_FALSE(read.has_value()) << read->command;
        EXPECT_EQ(read.error().status, row.refused->first);
        EXPECT_EQ(read.error().body, row.refused->second);
        const auto& headers = read.error().headers;
        const auto has = [&](const std::string& name, const std::string& value) {
            // The refusal's headers are searched as exact name and value pairs, so letter case
            // matters here.
            return std::ranges::find(headers, std::pair{name, value}) != headers.end();
        };
        EXPECT_TRUE(has("Access-Control-Allow-Origin", "*")) << "every page of the window can read it";
        if (row.method == "OPTIONS") {
            EXPECT_TRUE(has("Access-Control-Allow-Headers", "*"));
        } else {
            EXPECT_TRUE(has("Content-Type", "text/plain"));
        }
        return;
    }
    ASSERT_TRUE(read.has_value()) << read.error().body;
    EXPECT_EQ(read->command, row.command);
    EXPECT_EQ(read->payload, row.payload);
    EXPECT_EQ(read->invoke_key, "key");
    EXPECT_EQ(read->origin, "kvshell://localhost");
    EXPECT_EQ(read->callback, 1u);
    EXPECT_EQ(read->error, 4294967295u);
    EXPECT_EQ(read->headers.at("kvshell-invoke-key"), "key") << "header names ignore letter case";
}

// The lambda makes each row's name the test name, so row names must be valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, IpcRequestReader, ::testing::ValuesIn(request_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

// A resolved reply answers 200, with the outcome carried in the Kvshell-Ipc-Response header as ok
// or error. A JSON value is sent as JSON text, and a binary value is sent as its raw bytes typed
// as octet-stream.
TEST(IpcAnswer, CarriesTheOutcomeAndTheValueByItsKind) {
    const auto resolved = kvshell::call_answer(true, json{{"done", "完成"}});
    EXPECT_EQ(resolved.status, 200);
    EXPECT_EQ(json::parse(resolved.body), (json{{"done", "完成"}}));
    const auto rejected = kvshell::call_answer(false, json("Command x not found"));
    EXPECT_EQ(rejected.body, R"("Command x not found")");
    const auto raw = kvshell::call_answer(true, bytes("\x01\x02"));
    EXPECT_EQ(raw.body, "\x01\x02");
    // Returns the value of the first header with exactly this name, or "(none)" so a missing
    // header shows in the failure.
    const auto header = [](const HttpAnswer& answer, const std::string& name) {
        for (const auto& [key, value] : answer.headers) {
            if (key == name) {
                return value;
            }
        }
        return std::string("(none)");
    };
    EXPECT_EQ(header(resolved, "Kvshell-Ipc-Response"), "ok");
    EXPECT_EQ(header(rejected, "Kvshell-Ipc-Response"), "error");
    EXPECT_EQ(header(resolved, "Content-Type"), "application/json");
    EXPECT_EQ(header(raw, "Content-Type"), "application/octet-stream");
    EXPECT_EQ(header(resolved, "Access-Control-Expose-Headers"), "Kvshell-Ipc-Response")
        << "a page of another origin can read the outcome";
}

// A string holding a byte that is not valid UTF-8 is serialized with U+FFFD in its place, instead
// of making the JSON dump throw.
TEST(IpcAnswer, InvalidUtf8InATextIsReplacedNotThrown) {
    const auto answer = kvshell::call_answer(false, json(std::string("Command \xff not found")));
    EXPECT_EQ(json::parse(answer.body), "Command \xEF\xBF\xBD not found");
}

}  // namespace
}  // namespace kvshell::testing
