// A page command as a window message: the relay's JSON envelope, or (after a
// first line with the document's address) the bridge's message itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "shell/ipc/answer_json.hpp"
#include "shell/ipc/ipc_message.hpp"

namespace {

using korvessa::fuzz::require;

void check_call(const kvshell::IncomingCall& call) {
    // Both answers a page can get must be writable, whatever the call held.
    require(!kvshell::answer_json(call.payload).empty(), "the payload writes back as JSON");
    (void)kvshell::answer_json(nlohmann::json("Command " + call.command + " not found"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = korvessa::fuzz::as_text(data, size);
    if (const auto relayed = kvshell::read_relayed_message(text)) {
        check_call(*relayed);
    } else {
        require(!relayed.error().empty(), "a refusal gives its reason");
    }
    const auto fields = korvessa::fuzz::split_fields(text, 2);
    if (fields.size() == 2) {
        const auto message = kvshell::read_ipc_message(fields[1], fields[0]);
        if (message) {
            require(message->origin == fields[0], "the call's origin is the sending document's address");
            check_call(*message);
        } else {
            require(!message.error().empty(), "a refusal gives its reason");
        }
    }
    return 0;
}
