/*
 * Connects a WebKit web view to the shell's call router in two ways. Requests on the ipc URI
 * scheme are answered by finishing the scheme request. String messages sent to a script message
 * handler, in a separate script world, are answered by running a callback script in the page.
 * `attach` first puts the bridge in a shared_ptr, then adds the user scripts and connects the
 * scheme and signals, because the scheme's data holds a weak pointer to it. Both ways read the
 * call, look up the window and route the call with a sink from `answer_sink`, which runs each
 * answer on the loop thread. `document_` counts committed loads, so an answer can tell whether the
 * page that asked has since been replaced.
 */
#include "shell/gtk/page_bridge.hpp"

#include <libsoup/soup.h>

#include <utility>

#include "shell/gtk/input_stream.hpp"
#include "shell/gtk/scheme_answer.hpp"
#include "shell/ipc/embedded_scripts.hpp"
#include "shell/ipc/ipc_message.hpp"
#include "shell/ipc/ipc_request.hpp"
#include "shell/ipc/page_scripts.hpp"
#include "shell/log_targets.hpp"
#include "support/log.hpp"

namespace kvshell::gtk {
namespace {

// The same name is registered both as a scheme and with the security manager.
constexpr const char* ipc_scheme = "ipc";
// The message signal connected in `connect` spells this same name in its detail. Changing one
// without the other leaves messages unheard.
constexpr const char* message_handler = "kvshellIpc";
// The relay's own script world: page scripts cannot reach its message handler.
constexpr const char* relay_world = "kvshell";

// A null world puts the script in the page's own world; any other value puts it in that named
// world. Every script is injected at document start.
void add_user_script(WebKitUserContentManager* manager, std::string_view source,
                     WebKitUserContentInjectedFrames frames, const char* world) {
    const std::string text(source);
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                     nullptr, nullptr)
            : webkit_user_script_new_for_world(
                  text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager keeps its own reference, so the local one is dropped here.
    webkit_user_script_unref(script);
}

// The `+` turns the capture-less lambda into the plain function pointer the C callback needs. A
// header name that repeats keeps only its last value.
HeaderMap request_headers(WebKitURISchemeRequest* request) {
    HeaderMap headers;
    if (SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            soup,
            +[](const char* name, const char* value, gpointer target) {
                static_cast<HeaderMap*>(target)->insert_or_assign(name, value);
            },
            &headers);
    }
    return headers;
}

Result<std::string> request_body(WebKitURISchemeRequest* request) {
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    // A request without a body stream counts as an empty body, not as a failure.
    if (!stream) {
        return std::string();
    }
    return read_to_end(stream.get());
}

// A dropped call gets no answer; the request itself still has to end.
void finish_without_answer(WebKitURISchemeRequest* request) {
    GError* error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "the call was not accepted");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

}  // namespace

// A reference of its own on the view keeps the view alive as long as the bridge.
PageBridge::PageBridge(WebKitWebView* view, std::shared_ptr<const PageCallRouter> router,
                       std::shared_ptr<EventLoop> loop, std::function<std::optional<Window>()> window)
    : view_(GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view)))),
      router_(std::move(router)),
      loop_(std::move(loop)),
      window_(std::move(window)) {}

// Both signal connections carry `this` as data, so they are removed here. The scheme registration
// stays; its weak pointer then fails to lock, and later requests get the refusal.
PageBridge::~PageBridge() {
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_.get()), this);
}

std::shared_ptr<PageBridge> PageBridge::attach(WebKitWebContext* context, WebKitWebView* view,
                                               const PageBridgeSettings& settings,
                                               std::shared_ptr<EventLoop> loop,
                                               std::function<std::optional<Window>()> window) {
    // The bridge must be owned by a shared_ptr before `connect`, which calls `weak_from_this`.
    std::shared_ptr<PageBridge> bridge(
        new PageBridge(view, settings.router, std::move(loop), std::move(window)));
    bridge->add_scripts(settings);
    bridge->connect(context);
    return bridge;
}

void PageBridge::add_scripts(const PageBridgeSettings& settings) {
    // The bridge script goes in first, into every frame of the page world. The relay goes only
    // into the top frame, in its own world. The plugin scripts follow in their given order.
    auto* manager = webkit_web_view_get_user_content_manager(view_.get());
    add_user_script(manager, settings.bridge_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
    add_user_script(manager, scripts::message_relay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, relay_world);
    for (const auto script : settings.plugin_scripts) {
        add_user_script(manager, script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
    }
}

void PageBridge::connect(WebKitWebContext* context) {
    // Any page of the window may call; the scheme's answers say so to the engine.
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, ipc_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, ipc_scheme);
    // The heap weak_ptr passed as data is deleted by the destroy callback when the context lets go
    // of the scheme. If the bridge is gone, the request still gets a refusal.
    webkit_web_context_register_uri_scheme(
        context, ipc_scheme,
        +[](WebKitURISchemeRequest* request, gpointer data) {
            if (auto bridge = static_cast<std::weak_ptr<PageBridge>*>(data)->lock()) {
                bridge->on_scheme_request(request);
            } else {
                finish_with_answer(request, refused_request("failed to acquire webview reference"));
            }
        },
        new std::weak_ptr<PageBridge>(weak_from_this()),
        +[](gpointer data) { delete static_cast<std::weak_ptr<PageBridge>*>(data); });

    auto* manager = webkit_web_view_get_user_content_manager(view_.get());
    g_signal_connect(
        manager, "script-message-received::kvshellIpc",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
            // Messages that are not strings are ignored. The text copied out is freed after
            // handling.
            JSCValue* value = webkit_javascript_result_get_js_value(result);
            if (!jsc_value_is_string(value)) {
                return;
            }
            char* text = jsc_value_to_string(value);
            static_cast<PageBridge*>(self)->on_window_message(text);
            g_free(text);
        }),
        this);
    // The handler lives only in the relay's world, so page-world scripts cannot post to it
    // directly.
    webkit_user_content_manager_register_script_message_handler_in_world(manager, message_handler,
                                                                         relay_world);

    g_signal_connect(view_.get(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         // For example, a call made at document 3 whose page then commits a new
                         // load sees 4 when answered, and is treated as lost.
                         if (event == WEBKIT_LOAD_COMMITTED) {
                             ++static_cast<PageBridge*>(self)->document_;
                         }
                     }),
                     this);
}

ReplyChannel::Sink PageBridge::answer_sink(const IncomingCall& call, Deliver deliver) {
    // `document` is captured when the sink is made, that is, when the call arrives. The bridge is
    // held weakly, so an answer cannot keep the bridge or its view alive; the loop is held by
    // value, so it can still be posted to.
    return [weak = weak_from_this(), loop = loop_, document = document_, callback = call.callback,
            error = call.error, deliver = std::move(deliver)](bool resolved, nlohmann::json value) mutable {
        // The channel answers once; what the way back holds of the web view moves
        // to the loop, so it is let go there and not on a task's thread.
        auto answer = [weak, document, callback, error, resolved, deliver = std::move(deliver),
                       value = std::move(value)] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // For a scheme request the lost page gets a lost-answer script naming the callback or
            // error, and the request is still finished by `deliver`.
            if (self->document_ != document) {
                self->evaluate(lost_answer_script(resolved ? callback : error));
            }
            deliver(*self, resolved, value);
        };
        // A call answered at once is answered before its handler returns, on the loop.
        if (loop->on_loop_thread()) {
            // Otherwise the answer is posted. A failed post is ignored, and the answer is then
            // lost.
            answer();
        } else {
            (void)loop->post(std::move(answer));
        }
    };
}

void PageBridge::on_scheme_request(WebKitURISchemeRequest* request) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The whole body is read before the call is parsed.
    const auto body = request_body(request);
    // Part of a body is not the call the page made.
    if (!body) {
        finish_with_answer(request, refused_request("failed to read the request body: " + body.error()));
        return;
    }
    // A missing method or path defaults to "GET" and "/".
    auto call = read_ipc_request({
        .method = method != nullptr ? method : "GET",
        .path = path != nullptr ? path : "/",
        .headers = request_headers(request),
        .body = *body,
    });
    if (!call) {
        finish_with_answer(request, call.error());
        return;
    }
    auto window = window_();
    if (!window) {
        finish_with_answer(request, refused_request("failed to acquire webview reference"));
        return;
    }
    // The extra reference keeps the request alive until the sink answers it, which may be on a
    // later loop turn.
    GObjectPtr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    auto sink = answer_sink(*call, [held](PageBridge&, bool resolved, const nlohmann::json& value) {
        finish_with_answer(held.get(), call_answer(resolved, value));
    });
    // A dropped call still has to end its request.
    if (router_->route(std::move(*call), std::move(*window), std::move(sink)) == CallFate::dropped) {
        finish_without_answer(request);
    }
}

void PageBridge::on_window_message(std::string_view envelope) {
    auto call = read_relayed_message(envelope);
    if (!call) {
        KV_LOG_TARGET(korvessa::log::Level::warn, shell_log_target, "ignored a window message: {}",
                      call.error());
        return;
    }
    auto window = window_();
    // A message without a window is dropped with no answer and no log entry.
    if (!window) {
        return;
    }
    const auto document = document_;
    auto sink = answer_sink(*call, [document, callback = call->callback, error = call->error](
                                       PageBridge& self, bool resolved, const nlohmann::json& value) {
        // An answer for a page that has since been replaced is not run in the new page.
        if (self.document_ == document) {
            self.evaluate(callback_script(resolved ? callback : error, value));
        }
    });
    (void)router_->route(std::move(*call), std::move(*window), std::move(sink));
}

void PageBridge::evaluate(const std::string& script) {
    // The script's length is passed explicitly, and its result is not awaited.
    webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace kvshell::gtk
