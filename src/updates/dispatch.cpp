#include "updates/dispatch.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "shell/ipc/spawn_call_task.hpp"
#include "shell/process_exit.hpp"
#include "shell/shell_handle.hpp"
#include "support/log.hpp"
#include "updates/install_update.hpp"
#include "updates/update_check.hpp"

namespace korvessa {
namespace {

void quit_app(kvshell::PageCall& call) {
    {
        const auto shell = call.window.shell();
        KV_INFO("用户主动退出");
        // Queued to the event loop, which stops only after this call has returned.
        kvshell::exit_application(shell);
    }
    call.reply.resolve(nullptr);
}

kvshell::Async<void> answer_update_check(kvshell::PageCall& call) {
    auto outcome = co_await run_update_check(call.window.shell());
    if (!outcome) {
        call.reply.reject(std::move(outcome.error()));
        co_return;
    }
    call.reply.resolve(*outcome);
}

kvshell::Async<void> answer_install_update(kvshell::PageCall& call) {
    // A hand-off to an installer ends the process, and the page gets no answer.
    auto installed = co_await install_update(call.window.shell());
    if (!installed) {
        call.reply.reject(std::move(installed.error()));
        co_return;
    }
    call.reply.resolve(nullptr);
}

// The call moves into a detached task on the shell's runtime; the page's promise stays
// open until the task answers.
void serve_in_task(kvshell::PageCall& call, kvshell::Async<void> (*serve)(kvshell::PageCall&)) {
    const auto shell = call.window.shell();
    kvshell::spawn_call_task(shell, std::move(call), serve);
}

void start_update_check(kvshell::PageCall& call) {
    serve_in_task(call, answer_update_check);
}

void start_update_install(kvshell::PageCall& call) {
    serve_in_task(call, answer_install_update);
}

struct ProgramCommand {
    std::string_view name;
    void (*dispatch)(kvshell::PageCall&);
};

constexpr std::array program_commands{
    ProgramCommand{"quit_app", quit_app},
    ProgramCommand{"check_for_updates", start_update_check},
    ProgramCommand{"install_update", start_update_install},
};

}  // namespace

bool dispatch_page_command(kvshell::PageCall& call) {
    const auto command =
        std::ranges::find(program_commands, std::string_view(call.command), &ProgramCommand::name);
    if (command == program_commands.end()) {
        return false;
    }
    command->dispatch(call);
    return true;
}

}  // namespace korvessa
