/*
 * Wraps a serving function in a coroutine that owns the page call and turns an escaping exception
 * into a rejection.
 */
#include "shell/ipc/spawn_call_task.hpp"

#include <exception>
#include <string>

#include "shell/tasks/spawn_task.hpp"
#include "support/exception_text.hpp"

namespace kvshell {
namespace {

// The call is taken by value so the coroutine frame keeps it alive across suspension; the
// exception is rethrown so the runtime still sees it.
Async<void> serve_call(PageCall call, Async<void> (*serve)(PageCall&)) {
    std::exception_ptr failure;
    try {
        co_await serve(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // One-shot: a call that was answered before the throw keeps its answer.
        call.reply.reject(std::string(internal_error_prefix) + korvessa::exception_text(failure));
        std::rethrow_exception(failure);
    }
}

}  // namespace

void spawn_call_task(const ShellHandle& shell, PageCall call, Async<void> (*serve)(PageCall&)) {
    spawn_task(shell, serve_call(std::move(call), serve));
}

}  // namespace kvshell
