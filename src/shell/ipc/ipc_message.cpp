/*
 * Turns a bridge window message into an IncomingCall that has not been checked yet. The JSON text
 * is parsed without exceptions. The command and both callback ids are required, while the invoke
 * key, payload and headers are optional. read_relayed_message unwraps the relay's envelope and
 * passes on the inner message together with the document address, which becomes the call's origin.
 */
#include "shell/ipc/ipc_message.hpp"

#include <limits>
#include <optional>

namespace kvshell {
namespace {

using nlohmann::json;

// Only a non-negative integer counts: negatives, fractions and strings are refused, and 4294967296
// is refused because it is wider than 32 bits.
std::optional<std::uint32_t> callback_id(const json& message, const char* field) {
    const auto found = message.find(field);
    if (found == message.end() || !found->is_number_unsigned()) {
        return std::nullopt;
    }
    const auto value = found->get<std::uint64_t>();
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

Result<IncomingCall> read_ipc_message(std::string_view text, std::string_view document_address) {
    auto message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        return fail("the window message is not a JSON object");
    }
    IncomingCall call;
    const auto command = message.find("cmd");
    if (command == message.end() || !command->is_string()) {
        return fail("the window message names no command");
    }
    call.command = command->get<std::string>();
    const auto callback = callback_id(message, "callback");
    const auto error = callback_id(message, "error");
    if (!callback || !error) {
        return fail("the window message carries no callback ids");
    }
    call.callback = *callback;
    call.error = *error;
    // A missing or non-string key leaves invoke_key empty; the key is not compared here.
    if (const auto key = message.find(message_invoke_key_field); key != message.end() && key->is_string()) {
        call.invoke_key = key->get<std::string>();
    }
    // A payload of any JSON type is kept as it is, null included; only a missing payload becomes
    // an empty object.
    if (const auto payload = message.find("payload"); payload != message.end()) {
        call.payload = std::move(*payload);
    } else {
        call.payload = json::object();
    }
    if (const auto options = message.find("options"); options != message.end() && options->is_object()) {
        if (const auto headers = options->find("headers");
            headers != options->end() && headers->is_object()) {
            // Header values that are not strings are dropped; insert_or_assign lets a later name
            // that compares equal replace an earlier one.
            for (const auto& [name, value] : headers->items()) {
                if (value.is_string()) {
                    call.headers.insert_or_assign(name, value.get<std::string>());
                }
            }
        }
    }
    call.origin = document_address;
    return call;
}

Result<IncomingCall> read_relayed_message(std::string_view envelope) {
    const auto relayed = json::parse(envelope, nullptr, false);
    if (relayed.is_discarded() || !relayed.is_object()) {
        return fail("the relayed message is not a JSON object");
    }
    const auto document = relayed.find("document");
    const auto message = relayed.find("message");
    if (document == relayed.end() || !document->is_string() || message == relayed.end() ||
        !message->is_string()) {
        return fail("the relayed message lacks its document or its message");
    }
    // The inner message is parsed again as text, so it must be a JSON string holding JSON, not a
    // nested object.
    return read_ipc_message(message->get_ref<const std::string&>(), document->get_ref<const std::string&>());
}

}  // namespace kvshell
