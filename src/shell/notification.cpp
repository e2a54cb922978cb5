/*
 * Builds a notification from a title and a body and shows it through the shell handle.
 */
#include "shell/notification.hpp"

namespace kvshell {

Status post_desktop_notification(const ShellHandle& shell, std::string title, std::string body) {
    return NotificationBuilder(shell).title(std::move(title)).body(std::move(body)).show();
}

}  // namespace kvshell
