// A web view's end of the page-command road: the bridge and plug-in scripts at
// document start, the ipc scheme, the window-message fallback, and the answers.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/event_loop.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/ipc/ipc_call.hpp"
#include "shell/ipc/page_call_router.hpp"
#include "shell/window.hpp"

namespace kvshell::gtk {

struct PageBridgeSettings {
    std::shared_ptr<const PageCallRouter> router;
    std::string bridge_script;  // prepared with this process's invoke key
    std::vector<std::string_view> plugin_scripts;
};

class PageBridge : public std::enable_shared_from_this<PageBridge> {
public:
    // On the loop's thread, before the view loads anything. `window` yields the
    // window hosting the view while it exists.
    static std::shared_ptr<PageBridge> attach(WebKitWebContext* context, WebKitWebView* view,
                                              const PageBridgeSettings& settings,
                                              std::shared_ptr<EventLoop> loop,
                                              std::function<std::optional<Window>()> window);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

private:
    PageBridge(WebKitWebView* view, std::shared_ptr<const PageCallRouter> router,
               std::shared_ptr<EventLoop> loop, std::function<std::optional<Window>()> window);
    void add_scripts(const PageBridgeSettings& settings);
    void connect(WebKitWebContext* context);
    void on_scheme_request(WebKitURISchemeRequest* request);
    void on_window_message(std::string_view envelope);
    // The transport's way back for one call, usable from any thread.
    using Deliver = std::function<void(PageBridge&, bool resolved, const nlohmann::json& value)>;
    ReplyChannel::Sink answer_sink(const IncomingCall& call, Deliver deliver);
    void evaluate(const std::string& script);

    GObjectPtr<WebKitWebView> view_;
    std::shared_ptr<const PageCallRouter> router_;
    std::shared_ptr<EventLoop> loop_;
    std::function<std::optional<Window>()> window_;
    // Counts the top documents the view has committed; an answer for an earlier
    // one finds its page gone. Loop thread only.
    std::uint64_t document_ = 0;
};

}  // namespace kvshell::gtk
