/*
 * A GTK top-level window holding one WebKit view, built from the shell's window settings and
 * driven from any thread. create builds the web context and its asset scheme, then the window and
 * view. It attaches the page bridge and downloads, applies behaviour, size and placement, connects
 * signals, and watches the web process before it loads the page. GTK signals become shell window
 * events through deliver, which needs the shell alive. Calls from other threads hop to the loop
 * through on_loop, or through a posted task for eval. Once destroy has run, the widget pointers
 * are null and those operations fail with window_gone.
 */
#include "shell/gtk/webview_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/pixbuf.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/web_process_watch.hpp"

namespace kvshell::gtk {

namespace {

constexpr const char* window_gone = "the window has been destroyed";

// Minimum and maximum hints are set only when asked. A missing side of a pair becomes 0 for a
// minimum and G_MAXSHORT for a maximum, so max_width 800 alone gives an 800 x 32767 limit.
void apply_size(GtkWindow* window, const korvessa::WindowConfig& config) {
    gtk_window_set_default_size(window, static_cast<int>(config.width), static_cast<int>(config.height));
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
        geometry.min_width = static_cast<int>(config.min_width.value_or(0));
        geometry.min_height = static_cast<int>(config.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        geometry.max_width = static_cast<int>(config.max_width.value_or(G_MAXSHORT));
        geometry.max_height = static_cast<int>(config.max_height.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0) {
        gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    }
}

void apply_placement(GtkWindow* window, const korvessa::WindowConfig& config) {
    // An explicit position needs both coordinates and overrides centring; x alone is ignored.
    if (config.x && config.y) {
        gtk_window_move(window, static_cast<int>(*config.x), static_cast<int>(*config.y));
    } else if (config.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    if (config.maximized) {
        gtk_window_maximize(window);
    }
    if (config.fullscreen) {
        gtk_window_fullscreen(window);
    }
}

void apply_behaviour(GtkWindow* window, const korvessa::WindowConfig& config) {
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
    gtk_window_set_deletable(window, config.closable ? TRUE : FALSE);
    gtk_window_set_keep_above(window, config.always_on_top ? TRUE : FALSE);
    gtk_window_set_keep_below(window, config.always_on_bottom ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_accept_focus(window, config.focusable ? TRUE : FALSE);
    gtk_window_set_focus_on_map(window, config.focus ? TRUE : FALSE);
    if (config.visible_on_all_workspaces) {
        gtk_window_stick(window);
    }
}

void apply_web_settings(WebKitWebView* view, const WindowSettings& settings) {
    WebKitSettings* web = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(web, settings.config.javascript_disabled ? FALSE : TRUE);
    // The shell's own scheme is a local one, and the engine would otherwise set
    // every page of a local scheme apart from the others, even from the same
    // host: the shell's pages could no longer fetch their own files.
    webkit_settings_set_allow_file_access_from_file_urls(web, TRUE);
    webkit_settings_set_enable_developer_extras(web, settings.config.devtools.value_or(false) ? TRUE : FALSE);
    if (settings.config.user_agent) {
        webkit_settings_set_user_agent(web, settings.config.user_agent->c_str());
    }
    if (settings.write_page_console) {
        webkit_settings_set_enable_write_console_messages_to_stdout(web, TRUE);
    }
}

// The notifier holds the shell weakly, so a download that ends after the shell is gone posts
// nothing. The notification's result is dropped.
std::unique_ptr<WebDownloads> attach_downloads(WebKitWebContext* context, WebKitWebView* view,
                                               const WindowSettings& settings,
                                               std::weak_ptr<GtkShell> shell) {
    return WebDownloads::attach(context, view,
                                {.site_origin = settings.site_origin,
                                 .notification_title = settings.config.title,
                                 .notify = [shell = std::move(shell)](std::string title, std::string body) {
                                     if (auto running = shell.lock()) {
                                         (void)running->show_notification(std::move(title), std::move(body));
                                     }
                                 }});
}

}  // namespace

// Raw widget pointers, set by create and nulled in on_destroyed; null means the window is gone.
struct WebviewWindow::Widgets {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

WebviewWindow::WebviewWindow(std::string label, std::shared_ptr<EventLoop> loop,
                             std::weak_ptr<GtkShell> shell)
    : label_(std::move(label)),
      loop_(std::move(loop)),
      shell_(std::move(shell)),
      widgets_(std::make_unique<Widgets>()) {}

// Disconnecting first keeps the destroy handler from running, and calling shared_from_this, on an
// object already being destroyed.
WebviewWindow::~WebviewWindow() {
    if (widgets_->window != nullptr) {
        g_signal_handlers_disconnect_by_data(widgets_->window, this);
        gtk_widget_destroy(GTK_WIDGET(widgets_->window));
    }
}

Result<std::shared_ptr<WebviewWindow>> WebviewWindow::create(const WindowSettings& settings,
                                                             std::shared_ptr<EventLoop> loop,
                                                             std::weak_ptr<GtkShell> shell) {
    // Incognito windows get an ephemeral context; a failure to make the profile folder ends
    // creation here.
    auto context = make_web_context({
        .data_directory = settings.data_directory,
        .ephemeral = settings.config.incognito,
        .extra_trusted_certificates_pem = settings.extra_trusted_certificates_pem,
        .trusted_host = settings.trusted_host,
    });
    if (!context) {
        return fail(context.error());
    }
    register_asset_scheme(context->get(), settings.assets);
    // The constructor is private, so the shared_ptr is made directly. It must exist before
    // anything calls shared_from_this or weak_from_this.
    std::shared_ptr<WebviewWindow> self(
        new WebviewWindow(settings.config.label, std::move(loop), std::move(shell)));
    auto& widgets = *self->widgets_;
    widgets.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    widgets.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context->get()));
    apply_web_settings(widgets.view, settings);
    // The bridge reaches the window only through a weak pointer, so it never keeps the window
    // alive and gets nothing once it is gone.
    self->bridge_ =
        PageBridge::attach(context->get(), widgets.view, settings.bridge, self->loop_,
                           [weak = std::weak_ptr<WebviewWindow>(self)]() -> std::optional<Window> {
                               if (auto window = weak.lock()) {
                                   return Window(window);
                               }
                               return std::nullopt;
                           });
    self->downloads_ = attach_downloads(context->get(), widgets.view, settings, self->shell_);
    gtk_container_add(GTK_CONTAINER(widgets.window), GTK_WIDGET(widgets.view));

    apply_behaviour(widgets.window, settings.config);
    apply_size(widgets.window, settings.config);
    apply_placement(widgets.window, settings.config);
    // An icon whose pixels do not fit its size is skipped without an error.
    if (settings.icon) {
        if (auto pixbuf = pixbuf_from(*settings.icon)) {
            gtk_window_set_icon(widgets.window, pixbuf.get());
        }
    }
    // Signals are connected before the window is shown, so its first configure and focus events
    // already reach the shell.
    self->connect_signals();
    watch_web_process(widgets.view, settings.config.label, settings.config.url);

    // The load starts only after the bridge, downloads and process watch are attached, since their
    // attach calls must come before the view loads anything.
    webkit_web_view_load_uri(widgets.view, settings.config.url.c_str());
    // The view is always shown, but the window only when the config asks, so a hidden window still
    // loads its page.
    gtk_widget_show(GTK_WIDGET(widgets.view));
    if (settings.config.visible) {
        gtk_widget_show(GTK_WIDGET(widgets.window));
    }
    return self;
}

// Each handler gets the raw this as user data; the destructor disconnects them by that same
// pointer.
void WebviewWindow::connect_signals() {
    auto* window = widgets_->window;
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         // TRUE stops GTK's default close when a handler prevented the request.
                         return static_cast<WebviewWindow*>(self)->on_close_requested() ? TRUE : FALSE;
                     }),
                     this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<WebviewWindow*>(self)->on_destroyed();
                     }),
                     this);
    g_signal_connect(window, "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer self) -> gboolean {
                         static_cast<WebviewWindow*>(self)->on_configured(*event);
                         // FALSE lets GTK go on handling the event.
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window, "focus-in-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<WebviewWindow*>(self)->deliver(WindowEventKind::focused);
                         return FALSE;
                     }),
                     this);
}

// Wraps this window in a Window and hands the event to the shell. The result is whether a handler
// prevented the request; with the shell gone nothing is delivered, and false lets a close go on.
bool WebviewWindow::deliver(WindowEventKind kind, CloseRequest request) {
    auto shell = shell_.lock();
    if (!shell) {
        return false;
    }
    Window window(shared_from_this());
    shell->deliver_window_event(window, WindowEvent{kind, request});
    return request.prevented();
}

bool WebviewWindow::on_close_requested() {
    return deliver(WindowEventKind::close_requested, CloseRequest{});
}

void WebviewWindow::on_configured(const GdkEventConfigure& event) {
    // Configure events come for changes and repeats alike, and comparing them with the last values
    // seen sorts them. A move from (0,0) to (10,0) at the same size gives one moved event and no
    // resized.
    const bool resized = event.width != last_width_ || event.height != last_height_;
    const bool moved = event.x != last_x_ || event.y != last_y_;
    last_width_ = event.width;
    last_height_ = event.height;
    last_x_ = event.x;
    last_y_ = event.y;
    if (resized) {
        deliver(WindowEventKind::resized);
    }
    if (moved) {
        deliver(WindowEventKind::moved);
    }
}

// Drops the bridge and downloads, which both hold references to the view, before telling the
// shell; the shell forgets the label last.
void WebviewWindow::on_destroyed() {
    // Keeps this object alive through the handlers even when the shell lets go of it.
    auto self = shared_from_this();
    // Null widgets make later operations fail with window_gone instead of touching destroyed
    // widgets.
    widgets_->window = nullptr;
    widgets_->view = nullptr;
    bridge_.reset();
    // Resetting the downloads disconnects its handlers from the context and the view.
    downloads_.reset();
    deliver(WindowEventKind::destroyed);
    if (auto shell = shell_.lock()) {
        shell->forget_window(label_);
    }
}

// On the loop thread the operation runs now. From any other thread it goes through loop_->call
// with self kept alive, and the re-entry on the loop repeats the window_gone check.
Status WebviewWindow::on_loop(std::function<Status(Widgets&)> operation) {
    if (loop_->on_loop_thread()) {
        if (widgets_->window == nullptr) {
            return fail(window_gone);
        }
        return operation(*widgets_);
    }
    return loop_->call<void>([self = shared_from_this(), operation = std::move(operation)]() -> Status {
        return self->on_loop(operation);
    });
}

Status WebviewWindow::show() {
    return on_loop([](Widgets& widgets) -> Status {
        gtk_widget_show(GTK_WIDGET(widgets.window));
        return {};
    });
}

Status WebviewWindow::hide() {
    return on_loop([](Widgets& widgets) -> Status {
        gtk_widget_hide(GTK_WIDGET(widgets.window));
        return {};
    });
}

Status WebviewWindow::unminimize() {
    return on_loop([](Widgets& widgets) -> Status {
        gtk_window_deiconify(widgets.window);
        return {};
    });
}

Status WebviewWindow::set_focus() {
    return on_loop([](Widgets& widgets) -> Status {
        gtk_window_present_with_time(widgets.window, gtk_get_current_event_time());
        return {};
    });
}

// On the loop thread the script starts with no callback, so its result and errors are never
// reported.
Status WebviewWindow::eval(std::string script) {
    if (loop_->on_loop_thread()) {
        if (widgets_->view == nullptr) {
            return fail(window_gone);
        }
        webkit_web_view_evaluate_javascript(widgets_->view, script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
        return {};
    }
    // Queued in request order; the caller learns only that the loop took it.
    return loop_->post([weak = weak_from_this(), script = std::move(script)]() mutable {
        if (auto self = weak.lock()) {
            (void)self->eval(std::move(script));
        }
    });
}

// Touches GTK directly with no hop to the loop, unlike hide; once the window is gone it does
// nothing.
void WebviewWindow::hide_now() {
    if (widgets_->window != nullptr) {
        gtk_widget_hide(GTK_WIDGET(widgets_->window));
    }
}

ShellHandle WebviewWindow::shell() const {
    if (auto shell = shell_.lock()) {
        return shell->handle();
    }
    // Windows live inside the shell; a window outliving it is a programming error.
    std::abort();
}

}  // namespace kvshell::gtk
