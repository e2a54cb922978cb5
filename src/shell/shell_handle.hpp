// The handle to the running shell: windows by label, tray, notifications, tasks,
// exit and restart. Cheap to copy and safe to use from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/app_context.hpp"
#include "shell/status.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace kvshell {

// The rooms (net/, tasks/, updater/) build on the face, so the face only names
// what it hands out and includes none of their headers.
class HttpClient;
struct UpdaterSettings;

// What a platform back end (or a test's stand-in) provides for the whole shell.
class ShellBackend {
public:
    virtual ~ShellBackend() = default;

    // The window hosting the web view with this label.
    virtual std::optional<Window> webview_window(std::string_view webview_label) = 0;
    virtual Result<TrayIcon> create_tray_icon(TrayIconSpec spec) = 0;
    // Whether a tray shows the icon with this id right now. Without a tray host
    // (or before it has taken the icon in) an icon exists but nobody sees it.
    virtual bool tray_icon_embedded(std::string_view tray_id) = 0;
    // Shows a desktop notification under the application identifier; returns
    // before it is on screen.
    virtual Status show_notification(std::string title, std::string body) = 0;
    // Queued to the event loop; ends the process with the orderly exit code
    // once the loop has cleaned up (or at once, when the loop is gone).
    virtual void exit() = 0;
    virtual void restart() = 0;
    // The clean-up a normal exit runs: tray icons released, windows hidden.
    virtual void cleanup_before_exit() = 0;
    // Queues the job (a tasks/ Job) on the task runtime.
    virtual void spawn(std::function<void()> job) = 0;
    // A client on the shell's own network thread.
    virtual HttpClient http_client() const = 0;

    virtual const korvessa::PackageInfo& package_info() const = 0;
    // Empty when the updater plug-in is not registered.
    virtual std::optional<UpdaterSettings> updater_settings() const = 0;
    // The process's command-line arguments as read at start-up (program path first).
    virtual const std::vector<std::string>& args() const = 0;
};

class ShellHandle {
public:
    explicit ShellHandle(std::shared_ptr<ShellBackend> backend) : backend_(std::move(backend)) {}

    std::optional<Window> webview_window(std::string_view label) const {
        return backend_->webview_window(label);
    }
    Result<TrayIcon> create_tray_icon(TrayIconSpec spec) const {
        return backend_->create_tray_icon(std::move(spec));
    }
    bool tray_icon_embedded(std::string_view tray_id) const { return backend_->tray_icon_embedded(tray_id); }
    Status show_notification(std::string title, std::string body) const {
        return backend_->show_notification(std::move(title), std::move(body));
    }
    void exit() const { backend_->exit(); }
    void restart() const { backend_->restart(); }
    void cleanup_before_exit() const { backend_->cleanup_before_exit(); }
    void spawn(std::function<void()> job) const { backend_->spawn(std::move(job)); }
    // Out of line: the types they return are complete only in their rooms.
    HttpClient http_client() const;
    const korvessa::PackageInfo& package_info() const { return backend_->package_info(); }
    std::optional<UpdaterSettings> updater_settings() const;
    const std::vector<std::string>& args() const { return backend_->args(); }

private:
    std::shared_ptr<ShellBackend> backend_;
};

// What the setup hook receives.
class App {
public:
    App(ShellHandle handle, std::optional<korvessa::ImageView> default_window_icon)
        : handle_(std::move(handle)), default_window_icon_(default_window_icon) {}
    ShellHandle& handle() { return handle_; }
    const std::optional<korvessa::ImageView>& default_window_icon() const { return default_window_icon_; }

private:
    ShellHandle handle_;
    std::optional<korvessa::ImageView> default_window_icon_;
};

}  // namespace kvshell
