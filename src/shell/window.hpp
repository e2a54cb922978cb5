// Windows with their web views, as the shell hands them out. Cheap to copy and
// usable from any thread: every operation is carried out on the event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/status.hpp"

namespace kvshell {

class ShellHandle;

// What a platform back end provides for one window.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    virtual std::string label() const = 0;
    // Labels of the web views this window hosts.
    virtual std::vector<std::string> webview_labels() const = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status unminimize() = 0;
    virtual Status set_focus() = 0;
    // Runs a script in the current top-level document. Reports only whether the
    // request was accepted: no value and no page exception come back. From the
    // event-loop thread it goes to the web view at once; from any other thread it
    // is queued to the loop, which carries requests out in order. Never waits.
    virtual Status eval(std::string script) = 0;
    virtual ShellHandle shell() const = 0;
};

class Window {
public:
    explicit Window(std::shared_ptr<WindowBackend> backend) : backend_(std::move(backend)) {}

    std::string label() const { return backend_->label(); }
    std::vector<std::string> webview_labels() const { return backend_->webview_labels(); }
    Status show() { return backend_->show(); }
    Status hide() { return backend_->hide(); }
    Status unminimize() { return backend_->unminimize(); }
    Status set_focus() { return backend_->set_focus(); }
    Status eval(std::string script) { return backend_->eval(std::move(script)); }
    ShellHandle shell() const;

    const std::shared_ptr<WindowBackend>& backend() const { return backend_; }

private:
    std::shared_ptr<WindowBackend> backend_;
};

// The handle of a close request: a handler may stop the window from closing.
class CloseRequest {
public:
    CloseRequest() : prevented_(std::make_shared<bool>(false)) {}
    void prevent_close() const { *prevented_ = true; }
    bool prevented() const { return *prevented_; }

private:
    std::shared_ptr<bool> prevented_;
};

enum class WindowEventKind { close_requested, resized, moved, focused, destroyed, other };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::other;
    CloseRequest close_request;  // meaningful for close_requested only
};

using WindowEventHandler = std::function<void(Window&, const WindowEvent&)>;

}  // namespace kvshell
