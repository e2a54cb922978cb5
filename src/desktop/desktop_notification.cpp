/*
 * Sends a title and body through the shell's notification builder and passes its status back
 * unchanged.
 */
#include "desktop/desktop_notification.hpp"

#include "shell/notification.hpp"

namespace korvessa {

kvshell::Status post_desktop_notification(const kvshell::ShellHandle& shell, std::string title,
                                          std::string body) {
    return kvshell::NotificationBuilder(shell).title(std::move(title)).body(std::move(body)).show();
}

}  // namespace korvessa
