/*
 * Runs a call the transport has read through checks in a fixed order: the invoke key, the origin,
 * then the access rule for the calling window and its first web view, which picks a route. A call
 * with the wrong key is dropped without touching the sink. Every later refusal, and every call the
 * dispatcher declines, is rejected through one ReplyChannel, whose one-shot state the dispatcher's
 * copy shares.
 */
#include "shell/ipc/page_call_router.hpp"

#include <utility>

#include <fmt/format.h>

#include "shell/ipc/access_rule.hpp"
#include "shell/ipc/call_origin.hpp"
#include "shell/ipc/invoke_key.hpp"

namespace kvshell {
namespace {

constexpr std::string_view channel_id_header = "Kvshell-Channel-Id";

std::string not_found(std::string_view command) {
    return fmt::format("Command {} not found", command);
}

// Falls back to the window's own label when it lists no web views, so the access check always gets
// a non-empty pair of names to match.
std::string first_webview(const Window& window) {
    const auto labels = window.webview_labels();
    return labels.empty() ? window.label() : labels.front();
}

}  // namespace

PageCallRouter::PageCallRouter(std::string invoke_key, const korvessa::AccessState& access,
                               std::vector<std::string> plugins, InvokeHandler dispatcher)
    : invoke_key_(std::move(invoke_key)),
      access_(access),
      plugins_(std::move(plugins)),
      dispatcher_(std::move(dispatcher)) {}

CallFate PageCallRouter::route(IncomingCall call, Window window, ReplyChannel::Sink answer) const {
    if (!invoke_keys_match(call.invoke_key, invoke_key_)) {
        return CallFate::dropped;
    }
    // The channel is built only after the key check, so a dropped call never wraps or calls
    // `answer`.
    ReplyChannel reply(std::move(answer));
    auto origin = classify_origin(call.origin);
    if (!origin) {
        reply.reject(origin.error());
        return CallFate::taken;
    }
    const auto label = window.label();
    const auto webview = first_webview(window);
    auto decision = check_access(access_, {call.command, label, webview, std::move(*origin)}, plugins_);
    if (!decision) {
        reply.reject(decision.error());
        return CallFate::taken;
    }
    switch (decision->route) {
        case CallRoute::channel_fetch: {
            // The shell keeps no channels of its own: nothing is ever waiting to be fetched.
            const auto id = call.headers.find(channel_id_header);
            // A request without the header is still rejected, with an empty id in the text.
            reply.reject(fmt::format("channel {} not found", id != call.headers.end() ? id->second : ""));
            return CallFate::taken;
        }
        case CallRoute::plugin:
            // The plug-ins keep no command bodies that a page could reach.
            reply.reject(not_found(call.command));
            return CallFate::taken;
        case CallRoute::dispatcher:
            break;
    }
    // The command is copied rather than moved because the not-found text below still needs it;
    // `reply` is a copy that shares its state, so if the dispatcher answers and then returns
    // false, the later reject is ignored.
    PageCall page_call{
        .window = std::move(window),
        .command = call.command,
        .payload = std::move(call.payload),
        .headers = std::move(call.headers),
        .reply = reply,
    };
    if (!dispatcher_(page_call)) {
        reply.reject(not_found(call.command));
    }
    return CallFate::taken;
}

}  // namespace kvshell
