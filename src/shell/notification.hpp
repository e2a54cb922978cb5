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

}  // namespace kvshell
