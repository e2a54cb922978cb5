#include "shell/builder.hpp"

#include <utility>

#include "shell/ipc/invoke_key.hpp"

namespace kvshell {

// The shell's defaults: a dispatcher that handles nothing and a setup hook that
// does nothing and succeeds.
Builder::Builder()
    : invoke_key_(make_invoke_key()),
      invoke_handler_([](PageCall&) { return false; }),
      setup_([](App&) -> Status { return {}; }) {}

Builder& Builder::plugin(Plugin plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    invoke_handler_ = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
    window_event_handlers_.push_back(std::move(handler));
    return *this;
}

}  // namespace kvshell
