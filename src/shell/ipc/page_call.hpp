// One page command as the shell hands it to the program's dispatcher.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/net/http_message.hpp"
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

// A JSON body, or raw bytes as the page sent them.
using PagePayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct PageCall {
    Window window;        // the window whose page called; it gives the ShellHandle
    std::string command;  // exactly as called, percent-decoded
    PagePayload payload;
    HeaderMap headers;  // names as the page sent them; lookups ignore ASCII case
    ReplyChannel reply;
};

// Returns whether the call was handled; a declined call is answered by the shell.
using InvokeHandler = std::function<bool(PageCall&)>;

}  // namespace kvshell
