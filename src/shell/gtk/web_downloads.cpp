#include "shell/gtk/web_downloads.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

#include "shell/downloads/download_file.hpp"
#include "shell/downloads/download_folder.hpp"
#include "shell/downloads/download_name.hpp"
#include "shell/environment.hpp"
#include "shell/ipc/call_origin.hpp"
#include "shell/log_targets.hpp"
#include "support/ascii.hpp"
#include "support/log.hpp"

namespace kvshell::gtk {

// What the window's downloads share with the downloads themselves, which may
// outlive the window. Loop thread only.
struct WebDownloads::Shared {
    std::string site_origin;
    std::string notification_title;
    std::function<void(std::string, std::string)> notify;
    // The page the main frame shows; a download decision comes before the next commit.
    std::string committed_uri;
    // Addresses the main page's decisions turned into downloads, not yet started.
    std::deque<std::string> allowed;
};

namespace {

using korvessa::log::Level;

constexpr const char* state_key = "kvshell-download";
// Decisions whose download never started are forgotten beyond this many.
constexpr std::size_t max_allowed_waiting = 16;

// One download, from its start to its end.
struct DownloadState {
    std::shared_ptr<WebDownloads::Shared> shared;
    std::string uri;
    // Refused, or already reported: its end is not reported again.
    bool settled = false;
    bool failed = false;
    std::optional<ReservedFile> file;
};

std::string text_or_empty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

std::string origin_of(std::string_view url) {
    auto origin = classify_origin(url);
    return origin ? origin->origin : std::string();
}

bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (headers == nullptr) {
        return false;
    }
    const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
    if (disposition == nullptr) {
        return false;
    }
    const auto value = korvessa::ascii_trim(disposition);
    constexpr std::string_view word = "attachment";
    if (!korvessa::equal_ignoring_ascii_case(value.substr(0, word.size()), word)) {
        return false;
    }
    const auto rest = value.substr(word.size());
    return rest.empty() || rest.front() == ';' || rest.front() == ' ' || rest.front() == '\t';
}

// What the engine's own rule would make a download: a type it cannot show, or
// an answer that asks to be saved.
bool would_download(WebKitResponsePolicyDecision* decision) {
    return webkit_response_policy_decision_is_mime_type_supported(decision) == FALSE ||
           is_attachment(webkit_response_policy_decision_get_response(decision));
}

void refuse(WebKitPolicyDecision* decision, const std::string& uri, std::string_view reason) {
    KV_LOG_TARGET(Level::warn, downloads_log_target, "已拒绝下载 {}：{}", uri, reason);
    webkit_policy_decision_ignore(decision);
}

// The engine's response decisions are the only place that tells the main
// page from a frame; a frame's download is refused there, whatever its origin,
// since the engine does not say which origin the frame has.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!would_download(response)) {
        return FALSE;
    }
    auto& shared = *static_cast<WebDownloads::Shared*>(data);
    const auto uri =
        text_or_empty(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
    if (webkit_response_policy_decision_is_main_frame_main_resource(response) == FALSE) {
        refuse(decision, uri, "由页面中的框架发起");
        return TRUE;
    }
    const auto& page = shared.committed_uri.empty() ? uri : shared.committed_uri;
    if (shared.site_origin.empty() || origin_of(page) != shared.site_origin) {
        refuse(decision, uri, "页面不属于本站");
        return TRUE;
    }
    if (shared.allowed.size() == max_allowed_waiting) {
        shared.allowed.pop_front();
    }
    shared.allowed.push_back(uri);
    webkit_policy_decision_download(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        static_cast<WebDownloads::Shared*>(data)->committed_uri =
            text_or_empty(webkit_web_view_get_uri(view));
    }
}

// Whether a decision of the main page allowed this download; takes the allowance.
bool take_allowance(WebDownloads::Shared& shared, const std::string& uri) {
    const auto found = std::find(shared.allowed.begin(), shared.allowed.end(), uri);
    if (found == shared.allowed.end()) {
        return false;
    }
    shared.allowed.erase(found);
    return true;
}

std::optional<std::string> reserve_destination(DownloadState& state, const char* suggested) {
    const auto folder = user_download_folder(process_environment);
    if (!folder) {
        return "找不到用户的主文件夹";
    }
    if (auto made = ensure_download_folder(*folder); !made) {
        return made.error();
    }
    auto reserved = reserve_download_file(*folder, safe_download_name(text_or_empty(suggested)));
    if (!reserved) {
        return reserved.error();
    }
    state.file = std::move(*reserved);
    return std::nullopt;
}

// The file is made here, before the engine writes, and the engine may then
// write into it: it is ours. A refused download gets no destination at all.
gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
    auto& state = *static_cast<DownloadState*>(data);
    if (state.settled) {
        webkit_download_cancel(download);
        return TRUE;
    }
    if (const auto fault = reserve_destination(state, suggested)) {
        KV_LOG_TARGET(Level::warn, downloads_log_target, "无法保存下载 {}：{}", state.uri, *fault);
        state.settled = true;
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, state.file->path.c_str());
    return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    auto& state = *static_cast<DownloadState*>(data);
    state.failed = true;
    if (state.file) {
        remove_reserved_file(*state.file);
    }
    if (!state.settled) {
        KV_LOG_TARGET(Level::warn, downloads_log_target, "下载失败 {}：{}", state.uri,
                      error != nullptr ? error->message : "未知错误");
        state.settled = true;
    }
}

void on_finished(WebKitDownload*, gpointer data) {
    auto& state = *static_cast<DownloadState*>(data);
    if (state.failed || !state.file) {
        return;
    }
    const auto& path = state.file->path;
    KV_LOG_TARGET(Level::info, downloads_log_target, "下载完成，已保存到 {}", path.string());
    if (state.shared->notify) {
        state.shared->notify(state.shared->notification_title, "已下载 " + path.filename().string() +
                                                                   "\n保存在 " + path.parent_path().string());
    }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto& shared = *static_cast<std::shared_ptr<WebDownloads::Shared>*>(data);
    auto state = std::make_unique<DownloadState>();
    state->shared = shared;
    state->uri = text_or_empty(webkit_uri_request_get_uri(webkit_download_get_request(download)));
    // Anything the main page's decisions did not start (a link's download
    // attribute, a script's blob, a frame's) cannot be told apart: refused.
    if (!take_allowance(*shared, state->uri)) {
        KV_LOG_TARGET(Level::warn, downloads_log_target, "已拒绝下载 {}：无法确认由本站的主页面发起",
                      state->uri);
        state->settled = true;
    }
    const bool refused = state->settled;
    // The download keeps its state for as long as it lives.
    auto* raw = state.release();
    g_object_set_data_full(G_OBJECT(download), state_key, raw,
                           [](gpointer owned) { delete static_cast<DownloadState*>(owned); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), raw);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), raw);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), raw);
    if (refused) {
        webkit_download_cancel(download);
    }
}

}  // namespace

std::unique_ptr<WebDownloads> WebDownloads::attach(WebKitWebContext* context, WebKitWebView* view,
                                                   WebDownloadSettings settings) {
    std::unique_ptr<WebDownloads> downloads(new WebDownloads(context, view, std::move(settings)));
    downloads->connect();
    return downloads;
}

WebDownloads::WebDownloads(WebKitWebContext* context, WebKitWebView* view, WebDownloadSettings settings)
    : context_(GObjectPtr<WebKitWebContext>(WEBKIT_WEB_CONTEXT(g_object_ref(context)))),
      view_(GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view)))),
      shared_(std::make_shared<Shared>()) {
    shared_->site_origin = origin_of(settings.site_origin + "/");
    shared_->notification_title = std::move(settings.notification_title);
    shared_->notify = std::move(settings.notify);
}

WebDownloads::~WebDownloads() {
    g_signal_handlers_disconnect_by_data(context_.get(), &shared_);
    g_signal_handlers_disconnect_by_data(view_.get(), shared_.get());
}

void WebDownloads::connect() {
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(on_download_started), &shared_);
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), shared_.get());
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), shared_.get());
}

}  // namespace kvshell::gtk
