// Reading a call that came as a window message (the bridge's fallback).
#pragma once

#include <string_view>

#include "shell/ipc/ipc_call.hpp"
#include "shell/status.hpp"

namespace kvshell {

inline constexpr std::string_view message_invoke_key_field = "__KVSHELL_INVOKE_KEY__";

// `text` is the bridge's JSON message; `document_address` the address of the
// document that sent it, which becomes the call's origin. Never throws.
Result<IncomingCall> read_ipc_message(std::string_view text, std::string_view document_address);

// What the shell's relay in the top document sends: a JSON object with the
// document's address under "document" and the bridge's message under "message".
Result<IncomingCall> read_relayed_message(std::string_view envelope);

}  // namespace kvshell
