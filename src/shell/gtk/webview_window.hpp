// A top-level GTK window hosting one WebKit web view with the same label.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdk.h>

#include "context/embedded_config.hpp"
#include "context/image.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/event_loop.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/web_downloads.hpp"
#include "shell/shell_handle.hpp"
#include "shell/window.hpp"

namespace kvshell::gtk {

class GtkShell;

struct WindowSettings {
    korvessa::WindowConfig config;
    // Where the web view keeps its profile; nothing: WebKit's own default.
    std::optional<std::filesystem::path> data_directory;
    std::optional<korvessa::Image> icon;
    std::string_view extra_trusted_certificates_pem;
    std::string trusted_host;
    // The origin whose pages in the main frame may download ("https://host[:port]").
    std::string site_origin;
    bool write_page_console = false;
    PageBridgeSettings bridge;
    AssetSchemeServer assets;
};

class WebviewWindow final : public WindowBackend, public std::enable_shared_from_this<WebviewWindow> {
public:
    // On the loop's thread. Fails with the system's text when the profile folder
    // cannot be created. Every window event goes to `shell`'s handlers.
    static Result<std::shared_ptr<WebviewWindow>> create(const WindowSettings& settings,
                                                         std::shared_ptr<EventLoop> loop,
                                                         std::weak_ptr<GtkShell> shell);
    ~WebviewWindow() override;
    WebviewWindow(const WebviewWindow&) = delete;
    WebviewWindow& operator=(const WebviewWindow&) = delete;

    std::string label() const override { return label_; }
    std::vector<std::string> webview_labels() const override { return {label_}; }
    Status show() override;
    Status hide() override;
    Status unminimize() override;
    Status set_focus() override;
    Status eval(std::string script) override;
    ShellHandle shell() const override;

    // Hides the window; on the loop's thread, at exit.
    void hide_now();

private:
    struct Widgets;
    WebviewWindow(std::string label, std::shared_ptr<EventLoop> loop, std::weak_ptr<GtkShell> shell);
    Status on_loop(std::function<Status(Widgets&)> operation);
    void connect_signals();
    // Hands the event to the shell's handlers; whether one of them prevented a close.
    bool deliver(WindowEventKind kind, CloseRequest request = {});
    bool on_close_requested();
    void on_configured(const GdkEventConfigure& event);
    void on_destroyed();

    std::string label_;
    std::shared_ptr<EventLoop> loop_;
    std::weak_ptr<GtkShell> shell_;
    // Touched on the loop's thread only.
    std::unique_ptr<Widgets> widgets_;
    std::shared_ptr<PageBridge> bridge_;
    std::unique_ptr<WebDownloads> downloads_;
    int last_x_ = -1;
    int last_y_ = -1;
    int last_width_ = -1;
    int last_height_ = -1;
};

}  // namespace kvshell::gtk
