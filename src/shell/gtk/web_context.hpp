// The WebKit context a window's web view runs in: its profile folder with the
// cookie store, and the certificates the build trusts for the site.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/status.hpp"

namespace kvshell::gtk {

struct WebContextSettings {
    // Nothing: WebKit's own default folders apply.
    std::optional<std::filesystem::path> data_directory;
    bool ephemeral = false;
    // Extra PEM certificates (test builds only) accepted for `trusted_host`.
    std::string_view extra_trusted_certificates_pem;
    std::string trusted_host;
};

// Creates the profile folder when missing and keeps the cookies in it (the
// SQLite file cookies.sqlite); fails with the system's error text.
Result<GObjectPtr<WebKitWebContext>> make_web_context(const WebContextSettings& settings);

// The host part of an https origin ("https://host:port" -> "host"); empty when
// the origin does not read as a URL.
std::string origin_host(std::string_view origin);

}  // namespace kvshell::gtk
