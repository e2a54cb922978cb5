/*
 * Reloads a window's page when WebKit reports that its web process has ended, up to a limit.
 * watch_web_process hands the view's termination signal a heap WebProcessWatch that holds the
 * label, the address and a restart budget. On each end the budget is asked whether another restart
 * is allowed now. If it is, the address is loaded again; if not, an error is logged and the view
 * is left as it is. The destroy notify frees the watch when the connection goes.
 */
#include "shell/gtk/web_process_watch.hpp"

#include <chrono>
#include <string_view>
#include <utility>

#include "shell/log_targets.hpp"
#include "shell/restart_budget.hpp"
#include "support/log.hpp"

namespace kvshell::gtk {
namespace {

using namespace std::chrono_literals;

struct WebProcessWatch {
    std::string window_label;
    std::string url;
    // A page that brings its process down each time it loads is not loaded for ever.
    RestartBudget budget{3, 1min};
};

std::string_view reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "it crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "it exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "it was terminated on request";
    }
    // Reached for any reason value outside the listed cases.
    return "for an unknown reason";
}

void on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                          WebProcessWatch& watch) {
    // The budget is asked with the time of this end, so the spacing of the ends decides, not their
    // total.
    if (!watch.budget.allows_restart_after_end(RestartBudget::Clock::now())) {
        KV_LOG_TARGET(korvessa::log::Level::error, shell_log_target,
                      "the web process of window \"{}\" ended ({}), {} times within {} seconds; "
                      "its page is not loaded again",
                      watch.window_label, reason_text(reason), watch.budget.limit(),
                      std::chrono::duration_cast<std::chrono::seconds>(watch.budget.span()).count());
        return;
    }
    KV_LOG_TARGET(korvessa::log::Level::warn, shell_log_target,
                  "the web process of window \"{}\" ended ({}); loading {} again", watch.window_label,
                  reason_text(reason), watch.url);
    // The view starts a new web process for the load; its user scripts come with it.
    webkit_web_view_load_uri(view, watch.url.c_str());
}

}  // namespace

void watch_web_process(WebKitWebView* view, std::string window_label, std::string url) {
    g_signal_connect_data(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView* ended, WebKitWebProcessTerminationReason reason, gpointer watch) {
            // The captureless lambda turns into a plain function pointer for the C signal; the
            // watch comes back through the user data.
            on_web_process_ended(ended, reason, *static_cast<WebProcessWatch*>(watch));
        }),
        new WebProcessWatch{.window_label = std::move(window_label), .url = std::move(url)},
        +[](gpointer watch, GClosure*) { delete static_cast<WebProcessWatch*>(watch); }, GConnectFlags{});
}

}  // namespace kvshell::gtk
