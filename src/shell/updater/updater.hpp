// The updater: what one update check (and the installation after it) works
// with, set up afresh from the updater settings for each check.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/log_targets.hpp"
#include "shell/net/http_client.hpp"
#include "shell/shell_handle.hpp"
#include "shell/status.hpp"
#include "shell/updater/updater_url.hpp"
#include "support/semver.hpp"

namespace kvshell {

struct Updater {
    std::vector<std::string> endpoints;  // URL templates, in configured order
    korvessa::SemVer current_version;
    std::string package_name;
    std::string target;                         // system word
    std::string arch;                           // processor word
    std::optional<std::string> installer_kind;  // "nsis" or "msi"; none when the build carries no marker
    HeaderList headers;                         // added to every request; none by default
    // For the installation after a positive check.
    std::string pubkey;
    std::string install_mode;
    std::vector<std::string> installer_args;
    std::vector<std::string> args;  // the program's command line, its own path first
    std::filesystem::path extract_path;
    std::function<void()> on_before_exit;
    // On the shell's network thread; the manifest request and the download use it.
    HttpClient http;

    EndpointValues endpoint_values() const;
    std::vector<std::string> platform_candidates() const;
};

// Fails with "Updater does not have any endpoints set." without endpoints, the
// operating system's message when the executable's path cannot be read, and
// "Failed to determine updater package extract path." when it has no parent folder.
Result<Updater> get_updater(const ShellHandle& shell);

// As above, with the executable's path (or the reason it is unknown) given.
Result<Updater> make_updater(const ShellHandle& shell, const Result<std::filesystem::path>& executable);

}  // namespace kvshell
