/*
 * Out-of-line forwarders to the back end for the two results whose types are complete only in this
 * file.
 */
#include "shell/shell_handle.hpp"

#include "shell/net/http_client.hpp"
#include "shell/updater/updater_settings.hpp"

namespace kvshell {

HttpClient ShellHandle::http_client() const {
    return backend_->http_client();
}

std::optional<UpdaterSettings> ShellHandle::updater_settings() const {
    return backend_->updater_settings();
}

}  // namespace kvshell
