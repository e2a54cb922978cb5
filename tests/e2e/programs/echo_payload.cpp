// The local-commands program with one more page command, echo_payload, which
// answers with the payload it received: a byte sequence as a JSON array of its
// bytes, a JSON payload as it is. Every other command goes to the program's
// dispatcher. The window opens the local asset origin's tab-strip page; every
// 300 ms the script in KORVESSA_E2E_PAGE_SCRIPT is evaluated in its document.
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

#include "desktop/program_shell.hpp"
#include "desktop/window_events.hpp"
#include "program_support/program_support.hpp"
#include "updates/dispatch.hpp"

namespace {

nlohmann::json echoed(const kvshell::PagePayload& payload) {
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&payload)) {
        return nlohmann::json(*bytes);
    }
    const auto& value = std::get<nlohmann::json>(payload);
    if (value.is_binary()) {
        return nlohmann::json(
            std::vector<std::uint8_t>(value.get_binary().begin(), value.get_binary().end()));
    }
    return value;
}

bool echo_or_dispatch(kvshell::PageCall& call) {
    if (call.command != "echo_payload") {
        return korvessa::dispatch_page_command(call);
    }
    call.reply.resolve(echoed(call.payload));
    return true;
}

}  // namespace

int main() {
    using namespace korvessa;
    const char* set_script = std::getenv("KORVESSA_E2E_PAGE_SCRIPT");
    auto context = testing::start_test_program();
    if (!context) {
        return testing::test_program_fault;
    }
    for (auto& window : context->config.windows) {
        window.url = "kvshell://localhost/index.html";
    }

    auto builder = builder_with_program_plugins();
    builder.invoke_handler(echo_or_dispatch)
        .setup(testing::evaluate_in_main_window_every(set_script != nullptr ? set_script : "",
                                                      std::chrono::milliseconds(300)))
        .on_window_event(handle_window_event);
    run_program_shell(std::move(builder), std::move(*context));
}
