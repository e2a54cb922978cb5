// Values chosen when the program is built (CMake cache variables).
#pragma once

#include <string_view>

namespace korvessa {

struct BuildSettings {
    std::string_view site_origin;     // "https://host[:port]", no path, no trailing slash
    std::string_view updater_pubkey;  // Base64 of a minisign public-key file
    std::string_view authors;
    std::string_view installer_kind;  // "nsis", "msi" or empty
    std::string_view updater_target;  // "windows"
    std::string_view updater_arch;    // "x86_64"
    // PEM certificates trusted for the site. Empty in the product, which trusts
    // the system store only; test builds put their loopback site's CA and server
    // certificate here.
    std::string_view extra_trusted_certificates_pem;
    // Test builds have WebKit write the pages' console messages to the standard
    // error stream, where the end-to-end tests read them.
    bool write_page_console = false;
    // Whether the site's own pages in window `main` may call the program's
    // three page commands (KORVESSA_SITE_COMMANDS).
    bool site_commands = false;
};

const BuildSettings& build_settings();

}  // namespace korvessa
