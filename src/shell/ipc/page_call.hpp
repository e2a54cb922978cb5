// One page command as the shell hands it to the program's dispatcher.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/window.hpp"

namespace kvshell {

// One-shot: the first answer counts, later ones are ignored. Safe from any thread.
class ReplyChannel {
public:
    using Sink = std::function<void(bool resolved, nlohmann::json value)>;
    explicit ReplyChannel(Sink sink);
    void resolve(nlohmann::json value) const;
    void reject(std::string message) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct PageCall {
    Window window;
    std::string command;
    nlohmann::json payload;
    std::map<std::string, std::string> headers;
    ReplyChannel reply;
};

// Returns whether the call was handled; a declined call is answered by the shell.
using InvokeHandler = std::function<bool(PageCall&)>;

}  // namespace kvshell
