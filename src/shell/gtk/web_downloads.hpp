// The web view's own downloads: only the window's main page on the site's
// origin may start one, and each is saved under a name of its own in the user's
// download folder, never over a file that was there.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"

namespace kvshell::gtk {

struct WebDownloadSettings {
    // The origin whose main-frame pages may download ("https://host[:port]").
    std::string site_origin;
    // The title of the notification that names a saved file.
    std::string notification_title;
    // Posts a desktop notification (title, body); called on the loop's thread.
    std::function<void(std::string, std::string)> notify;
};

class WebDownloads {
public:
    // On the loop's thread, before the view loads anything: takes every download
    // of `context` and the response decisions of `view`.
    static std::unique_ptr<WebDownloads> attach(WebKitWebContext* context, WebKitWebView* view,
                                                WebDownloadSettings settings);
    ~WebDownloads();
    WebDownloads(const WebDownloads&) = delete;
    WebDownloads& operator=(const WebDownloads&) = delete;

    struct Shared;

private:
    WebDownloads(WebKitWebContext* context, WebKitWebView* view, WebDownloadSettings settings);
    void connect();

    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitWebView> view_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace kvshell::gtk
