#include "shell/gtk/asset_scheme.hpp"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/scheme_answer.hpp"
#include "shell/log_targets.hpp"
#include "shell/net/asset_request.hpp"
#include "shell/net/content_type.hpp"
#include "shell/net/http_message.hpp"
#include "support/log.hpp"

namespace kvshell::gtk {
namespace {

constexpr int status_ok = 200;
constexpr int status_not_found = 404;

// Without a table every request finds nothing.
HttpAnswer answer_for(const korvessa::AssetTable* assets, const std::string& uri) {
    auto outcome = resolve_asset_request(
        uri, [assets](std::string_view key) { return assets != nullptr ? assets->get(key) : std::nullopt; });
    for (const auto& record : outcome.debug_records) {
        KV_LOG_TARGET(korvessa::log::Level::debug, shell_log_target, "{}", record);
    }
    if (!outcome.served) {
        return HttpAnswer{.status = status_not_found,
                          .headers = {{"Content-Type", "text/plain"}},
                          .body = fmt::format("Asset `{}` not found", outcome.path)};
    }
    const auto& served = *outcome.served;
    return HttpAnswer{
        .status = status_ok,
        .headers = {{"Content-Type", std::string(asset_content_type(served.key, served.bytes))}},
        .body = std::string(served.bytes.begin(), served.bytes.end())};
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& server = *static_cast<const AssetSchemeServer*>(data);
    GObjectPtr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    server.spawn([assets = server.assets, loop = server.loop, held, uri = std::move(uri)]() mutable {
        auto answer = answer_for(assets.get(), uri);
        // The request's last reference goes with the job, so it is released on the loop.
        (void)loop->post(
            [held = std::move(held), answer = std::move(answer)] { finish_with_answer(held.get(), answer); });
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
