// Desktop notifications: a title and a body, nothing else.
#pragma once

#include <string>

#include "shell/shell_handle.hpp"

namespace kvshell {

class NotificationBuilder {
public:
    explicit NotificationBuilder(ShellHandle shell) : shell_(std::move(shell)) {}
    NotificationBuilder& title(std::string text) {
        title_ = std::move(text);
        return *this;
    }
    NotificationBuilder& body(std::string text) {
        body_ = std::move(text);
        return *this;
    }
    Status show() const { return shell_.show_notification(title_, body_); }

private:
    ShellHandle shell_;
    std::string title_;
    std::string body_;
};

// The program's desktop notifications: hands title and body to the notification
// facility and returns before it is on screen. Fails only when the facility cannot
// name the program's own executable; callers drop the error.
Status post_desktop_notification(const ShellHandle& shell, std::string title, std::string body);

}  // namespace kvshell
