#include "shell/gtk/asset_scheme.hpp"

#include <gio/gio.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/log_targets.hpp"
#include "shell/net/asset_request.hpp"
#include "shell/net/content_type.hpp"
#include "support/log.hpp"

namespace kvshell::gtk {
namespace {

constexpr unsigned status_ok = 200;
constexpr unsigned status_not_found = 404;

struct Answer {
    unsigned status = status_ok;
    std::string content_type;
    std::vector<std::uint8_t> body;
};

// Without a table every request finds nothing.
Answer answer_for(const korvessa::AssetTable* assets, const std::string& uri) {
    auto outcome = resolve_asset_request(
        uri, [assets](std::string_view key) { return assets != nullptr ? assets->get(key) : std::nullopt; });
    for (const auto& record : outcome.debug_records) {
        KV_LOG_TARGET(korvessa::log::Level::debug, shell_log_target, "{}", record);
    }
    if (!outcome.served) {
        const auto text = fmt::format("Asset `{}` not found", outcome.path);
        return Answer{status_not_found, "text/plain", std::vector<std::uint8_t>(text.begin(), text.end())};
    }
    auto& served = *outcome.served;
    return Answer{status_ok, std::string(asset_content_type(served.key, served.bytes)),
                  std::move(served.bytes)};
}

// On the loop's thread.
void finish(WebKitURISchemeRequest* request, const Answer& answer) {
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    const auto length = static_cast<gint64>(answer.body.size());
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), answer.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    // Pages read the type from the headers too (fetch's Response.headers); the
    // response takes the headers over.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& server = *static_cast<const AssetSchemeServer*>(data);
    GObjectPtr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    server.spawn([assets = server.assets, loop = server.loop, held, uri = std::move(uri)]() mutable {
        auto answer = answer_for(assets.get(), uri);
        // The request's last reference goes with the job, so it is released on the loop.
        (void)loop->post(
            [held = std::move(held), answer = std::move(answer)] { finish(held.get(), answer); });
    });
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, AssetSchemeServer server) {
    const std::string scheme(local_asset_scheme);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Its pages are granted the program's commands, so pages of other schemes
    // must not open, frame or fetch them: a local scheme is out of their reach.
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
    // The context owns the server from here and releases it with itself.
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), on_request, new AssetSchemeServer(std::move(server)),
        +[](gpointer owned) { delete static_cast<AssetSchemeServer*>(owned); });
}

}  // namespace kvshell::gtk
