// The one capability a build may compile in: the site's own pages in window
// `main` may call the program's three page commands, and nothing else.
#pragma once

#include <string>
#include <string_view>

#include "context/permission_registry.hpp"

namespace korvessa {

// "https://Host:443" -> "https://host": the form a browser gives a page's origin.
std::string web_origin(std::string_view https_origin);

// Grants `quit_app`, `check_for_updates` and `install_update` to pages of
// exactly `site_origin` (scheme, host and port) in window `main`.
void grant_site_commands(AccessState& access, std::string_view site_origin);

}  // namespace korvessa
