/*
 * Checks the readers that turn a page's posted IPC message into a call. read_ipc_message parses
 * the JSON text and takes the origin from its caller. read_relayed_message unwraps an envelope
 * whose "document" becomes the origin and whose "message" string is the call text. Input that is
 * not an object with a string cmd and with unsigned 32-bit callback and error values is refused.
 */
#include "shell/ipc/ipc_message.hpp"

#include <string>

#include <gtest/gtest.h>

namespace kvshell::testing {
namespace {

using nlohmann::json;

// The callback is the largest unsigned 32-bit value, to show it is read without truncation. Header
// names come back lowercased, so X-Extra is found as x-extra.
TEST(IpcMessageReader, ReadsTheBridgesMessageWithTheSendersAddressAsOrigin) {
    const json message = {{"cmd", "check_for_updates"},
                          {"callback", 4294967295u},
                          {"error", 0},
                          {"payload", {{"a", 1}}},
                          {"options", {{"customProtocolIpcBlocked", true}, {"headers", {{"X-Extra", "1"}}}}},
                          {"__KVSHELL_INVOKE_KEY__", "key"}};
    const auto call = kvshell::read_relayed_message(
        json{{"document", "kvshell://localhost/index.html"}, {"message", message.dump()}}.dump());
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->command, "check_for_updates");
    EXPECT_EQ(call->callback, 4294967295u);
    EXPECT_EQ(call->error, 0u);
    EXPECT_EQ(call->payload, (json{{"a", 1}}));
    EXPECT_EQ(call->invoke_key, "key");
    EXPECT_EQ(call->origin, "kvshell://localhost/index.html");
    EXPECT_EQ(call->headers.at("x-extra"), "1");
}

TEST(IpcMessageReader, AMissingPayloadIsAnEmptyObjectAndAMissingKeyIsEmpty) {
    const auto call =
        kvshell::read_ipc_message(R"({"cmd":"quit_app","callback":1,"error":2})", "about:blank");
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->payload, json::object());
    EXPECT_EQ(call->invoke_key, "");
}

TEST(IpcMessageReader, RefusesWhatIsNoCall) {
    for (const std::string text :
         {"", "[]", "{", R"({"callback":1,"error":2})", R"({"cmd":1,"callback":1,"error":2})",
          R"({"cmd":"a","callback":-1,"error":2})", R"({"cmd":"a","callback":1.5,"error":2})",
          R"({"cmd":"a","callback":4294967296,"error":2})", R"({"cmd":"a","callback":1})"}) {
        EXPECT_FALSE(kvshell::read_ipc_message(text, "kvshell://localhost/").has_value()) << text;
    }
    // Envelopes without a document, or whose message is an object rather than a JSON string, are
    // refused.
    for (const std::string envelope : {"", R"({"message":"{}"})", R"({"document":"x","message":{}})"}) {
        EXPECT_FALSE(kvshell::read_relayed_message(envelope).has_value()) << envelope;
    }
}

}  // namespace
}  // namespace kvshell::testing
