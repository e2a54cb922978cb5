// Assembles the shell and runs it: plug-ins, the page-command dispatcher, the
// setup hook and window-event handlers, then the event loop on this thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "context/app_context.hpp"
#include "shell/ipc/page_call.hpp"
#include "shell/plugin.hpp"
#include "shell/shell_handle.hpp"
#include "shell/window.hpp"

namespace kvshell {

using SetupHook = std::function<Status(App&)>;

class Builder {
public:
    // Makes the per-process invoke key.
    Builder();

    Builder& plugin(Plugin plugin);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventHandler handler);

    const std::string& invoke_key() const { return invoke_key_; }

    // Builds the shell and runs the event loop until the program ends. Yields the
    // process's exit code, or the error that kept the shell from being built.
    std::expected<int, std::string> run(korvessa::AppContext context) &&;

private:
    std::string invoke_key_;
    std::vector<Plugin> plugins_;
    InvokeHandler invoke_handler_;
    SetupHook setup_;
    std::vector<WindowEventHandler> window_event_handlers_;
};

}  // namespace kvshell
