/*
 * Runs the shell on GTK. The page bridge settings are built once from the parts and shared by
 * every web view window. Windows are kept by label under `mutex_`, while tray icons live in
 * `trays_` and are touched only inside closures given to `loop_->call`, which is how the field's
 * loop-thread rule is kept. Exit and restart post a request to the loop that records the restart
 * flag and quits the loop; if posting fails, the process is cleaned up and ended directly.
 * Closures given to windows and the loop hold the shell weakly, so one that outlives it does
 * nothing.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <utility>

#include "context/build_settings.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/ipc/page_scripts.hpp"
#include "shell/log_targets.hpp"
#include "shell/process.hpp"
#include "shell/process_exit.hpp"
#include "shell/webview_profile.hpp"
#include "support/log.hpp"

namespace kvshell::gtk {

// The constructor is private, so `make_shared` cannot reach it. The shell must be owned by a
// shared_ptr because `weak_from_this` and `shared_from_this` are used by windows, exit requests
// and `handle()`.
std::shared_ptr<GtkShell> GtkShell::create(ShellParts parts, std::shared_ptr<EventLoop> loop) {
    return std::shared_ptr<GtkShell>(new GtkShell(std::move(parts), std::move(loop)));
}

namespace {

// Plugin names are collected in the order of `parts.plugins` for the router. The one settings
// object this returns is then copied into every window's settings.
PageBridgeSettings page_bridge_settings(const ShellParts& parts) {
    std::vector<std::string> plugin_names;
    for (const auto& plugin : parts.plugins) {
        plugin_names.push_back(plugin.name);
    }
    return {
        .router = std::make_shared<const PageCallRouter>(parts.invoke_key, parts.context.access,
                                                         std::move(plugin_names), parts.invoke_handler),
        .bridge_script = prepare_bridge_script(parts.invoke_key, bridge_os_name),
        .plugin_scripts = plugin_page_scripts(parts.plugins),
    };
}

}  // namespace

// The initialisers read `parts_`, not `parts`: `parts` has already been moved into `parts_`, which
// is declared first. So any member built from the parts must stay declared after it.
GtkShell::GtkShell(ShellParts parts, std::shared_ptr<EventLoop> loop)
    : parts_(std::move(parts)),
      bridge_(page_bridge_settings(parts_)),
      loop_(std::move(loop)),
      tasks_(parts_.worker_threads),
      notifier_(parts_.context.config.identifier) {}

// Stops at the first window that fails. Windows created before the failure stay in `windows_`.
Status GtkShell::create_configured_windows() {
    for (const auto& config : parts_.context.config.windows) {
        if (!config.create) {
            continue;
        }
        auto window = create_window(config);
        if (!window) {
            return fail(window.error());
        }
        // The lock covers only the insertion, not the window's creation. With `insert_or_assign`,
        // a second config with the same label replaces the first window's entry.
        std::lock_guard lock(mutex_);
        windows_.insert_or_assign(config.label, std::move(*window));
    }
    return {};
}

Result<std::shared_ptr<WebviewWindow>> GtkShell::create_window(const korvessa::WindowConfig& config) {
    const auto& settings = korvessa::build_settings();
    WindowSettings window{
        .config = config,
        .data_directory = config.data_directory,
        .icon = std::nullopt,
        .extra_trusted_certificates_pem = settings.extra_trusted_certificates_pem,
        .trusted_host = origin_host(settings.site_origin),
        .site_origin = std::string(settings.site_origin),
        .write_page_console = settings.write_page_console,
        .bridge = bridge_,
        .assets = {.assets = parts_.context.assets,
                   .spawn =
                       [weak = weak_from_this()](Job job) {
                           // A job spawned after the shell is gone is silently dropped instead of
                           // reaching a destroyed task runtime.
                           if (auto self = weak.lock()) {
                               self->spawn(std::move(job));
                           }
                       },
                   .loop = loop_},
    };
    if (!window.data_directory) {
        // Without a home folder the web view falls back to WebKit's own default.
        window.data_directory = webview_profile_folder(process_environment, parts_.context.config.identifier);
    }
    // Each window gets its own copy of the default icon.
    if (const auto& icon = parts_.context.default_window_icon) {
        window.icon = korvessa::Image::copy_of(*icon);
    }
    // The shell is passed weakly, so a window does not keep the shell alive.
    return WebviewWindow::create(window, loop_, weak_from_this());
}

void GtkShell::deliver_window_event(Window& window, const WindowEvent& event) {
    // Handlers run synchronously on the caller's thread, in the order of the vector.
    for (const auto& handler : parts_.window_event_handlers) {
        handler(window, event);
    }
}

void GtkShell::forget_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
}

// The transparent `std::less<>` lets `find` take the string_view without building a string.
std::optional<Window> GtkShell::webview_window(std::string_view webview_label) {
    std::lock_guard lock(mutex_);
    // Each window hosts one web view, which carries the window's label.
    if (const auto found = windows_.find(webview_label); found != windows_.end()) {
        return Window(found->second);
    }
    return std::nullopt;
}

Result<TrayIcon> GtkShell::create_tray_icon(TrayIconSpec spec) {
    // The tray is built on the loop thread, and its handlers are called on that thread too.
    return loop_->call<TrayIcon>([this, spec = std::move(spec)]() -> Result<TrayIcon> {
        auto shell = std::make_shared<ShellHandle>(handle());
        TrayIcon icon(spec.id, shell);
        auto on_menu = [shell, handler = spec.on_menu_event](const MenuEvent& event) {
            if (handler) {
                handler(*shell, event);
            }
        };
        // The closure holds its own copy of the TrayIcon. It is `mutable` so that `handler` can be
        // given a non-const icon.
        auto on_icon = [icon, handler = spec.on_tray_icon_event](const TrayIconEvent& event) mutable {
            if (handler) {
                handler(icon, event);
            }
        };
        auto tray = GtkTray::create(spec, std::move(on_menu), std::move(on_icon));
        // A tray that fails to build is not added to `trays_`.
        if (!tray) {
            return fail(tray.error());
        }
        trays_.push_back(std::move(*tray));
        return icon;
    });
}

// The first tray with a matching id answers. An unknown id, or a call the loop could not run,
// gives false.
bool GtkShell::tray_icon_embedded(std::string_view tray_id) {
    const auto embedded = loop_->call<bool>([this, tray_id]() -> Result<bool> {
        for (const auto& tray : trays_) {
            if (tray->id() == tray_id) {
                return tray->embedded();
            }
        }
        return false;
    });
    return embedded.value_or(false);
}

Status GtkShell::show_notification(std::string title, std::string body) {
    return notifier_.show(std::move(title), std::move(body));
}

void GtkShell::request_exit(bool restart, std::string_view failure) {
    auto queued = loop_->post([loop = loop_, weak = weak_from_this(), restart] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            // The flag is OR-ed, so a later plain exit cannot undo an earlier restart request. For
            // example, restart() then exit() leaves the flag true.
            self->restart_requested_ = self->restart_requested_ || restart;
        }
        loop->quit();
    });
    if (!queued) {
        // The loop is gone: nothing is left to end the process but us.
        KV_LOG_TARGET(korvessa::log::Level::error, shell_log_target, "{}: {}", failure, queued.error());
        // The outcome of this cleanup is not checked before the process ends.
        cleanup_before_exit();
        end_process_now(orderly_exit_code);
    }
}

void GtkShell::exit() {
    request_exit(false, "failed to exit");
}

void GtkShell::restart() {
    request_exit(true, "failed to restart app");
}

bool GtkShell::restart_requested() const {
    // The flag is written on the loop thread, so it is read under the same mutex.
    std::lock_guard lock(mutex_);
    return restart_requested_;
}

void GtkShell::cleanup_before_exit() {
    auto cleanup = [this]() -> Status {
        // Trays are cleared first, on the loop thread that made them.
        trays_.clear();
        std::map<std::string, std::shared_ptr<WebviewWindow>, std::less<>> windows;
        {
            std::lock_guard lock(mutex_);
            // The windows are copied so that `hide_now` runs without `mutex_` held. The copied
            // shared_ptrs keep each window alive through the loop even if `forget_window` erases
            // it meanwhile.
            windows = windows_;
        }
        for (const auto& [label, window] : windows) {
            window->hide_now();
        }
        return {};
    };
    (void)loop_->call<void>(cleanup);
}

void GtkShell::spawn(Job job) {
    tasks_.spawn(std::move(job));
}

}  // namespace kvshell::gtk
