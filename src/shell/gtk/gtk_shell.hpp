// The running shell on GTK: windows, tray icons, notifications, tasks and the
// way out of the event loop.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "context/app_context.hpp"
#include "shell/gtk/event_loop.hpp"
#include "shell/gtk/gtk_notifications.hpp"
#include "shell/gtk/gtk_tray.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/webview_window.hpp"
#include "shell/net/http_client.hpp"
#include "shell/net/transfer_engine.hpp"
#include "shell/plugin.hpp"
#include "shell/shell_handle.hpp"
#include "shell/tasks/task_runtime.hpp"
#include "shell/updater/updater_settings.hpp"

namespace kvshell::gtk {

struct ShellParts {
    korvessa::AppContext context;
    std::optional<UpdaterSettings> updater;
    std::vector<std::string> args;
    std::vector<WindowEventHandler> window_event_handlers;
    std::size_t worker_threads = 1;
    // Page calls that pass the shell's checks go to the dispatcher.
    std::string invoke_key;
    std::vector<Plugin> plugins;
    InvokeHandler invoke_handler;
};

class GtkShell final : public ShellBackend, public std::enable_shared_from_this<GtkShell> {
public:
    // On the thread that then runs the loop.
    static std::shared_ptr<GtkShell> create(ShellParts parts, std::shared_ptr<EventLoop> loop);

    ShellHandle handle() { return ShellHandle(shared_from_this()); }
    const korvessa::AppContext& context() const { return parts_.context; }
    const std::shared_ptr<EventLoop>& loop() const { return loop_; }

    // Creates every window of the configuration marked for creation.
    Status create_configured_windows();
    // Every event of every window goes through the handlers, in order.
    void deliver_window_event(Window& window, const WindowEvent& event);
    void forget_window(const std::string& label);

    // Whether an exit request asked for a new instance.
    bool restart_requested() const;

    std::optional<Window> webview_window(std::string_view webview_label) override;
    Result<TrayIcon> create_tray_icon(TrayIconSpec spec) override;
    bool tray_icon_embedded(std::string_view tray_id) override;
    Status show_notification(std::string title, std::string body) override;
    void exit() override;
    void restart() override;
    void cleanup_before_exit() override;
    void spawn(Job job) override;
    HttpClient http_client() const override { return HttpClient(transfers_); }
    const korvessa::PackageInfo& package_info() const override { return parts_.context.package; }
    std::optional<UpdaterSettings> updater_settings() const override { return parts_.updater; }
    const std::vector<std::string>& args() const override { return parts_.args; }

private:
    GtkShell(ShellParts parts, std::shared_ptr<EventLoop> loop);
    // Queued to the loop; ends the process at once (recording `failure`) when
    // the loop is gone.
    void request_exit(bool restart, std::string_view failure);
    Result<std::shared_ptr<WebviewWindow>> create_window(const korvessa::WindowConfig& config);

    ShellParts parts_;
    PageBridgeSettings bridge_;
    std::shared_ptr<EventLoop> loop_;
    TaskRuntime tasks_;
    // After the runtime, so that it stops first: the transfers it ends then
    // resume their tasks on a runtime that is still there.
    TransferEngine transfers_;
    Notifier notifier_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<WebviewWindow>, std::less<>> windows_;
    std::vector<std::unique_ptr<GtkTray>> trays_;  // loop thread only
    bool restart_requested_ = false;
};

}  // namespace kvshell::gtk
