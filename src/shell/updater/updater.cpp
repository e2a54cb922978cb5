/*
 * Builds an Updater for one check from the shell's updater settings, its package info, the build
 * settings and the executable's path. Whatever input is missing turns into an error message. The
 * finished Updater supplies the values used to fill endpoint templates and the platform keys to
 * try.
 */
#include "shell/updater/updater.hpp"

#include "context/build_settings.hpp"
#include "shell/process.hpp"
#include "shell/updater/updater_settings.hpp"

namespace kvshell {
namespace {

std::optional<std::string> build_installer_kind() {
    const auto kind = korvessa::build_settings().installer_kind;
    // An empty build marker becomes nullopt, which endpoint_values shows as "unknown".
    if (kind.empty()) {
        return std::nullopt;
    }
    return std::string(kind);
}

// The folder the executable lives in; a bare root has none.
Result<std::filesystem::path> extract_path_of(const std::filesystem::path& executable) {
    // "/usr/bin/app" gives "/usr/bin". A bare "/" has no relative path and fails, and so does a
    // bare file name with no parent.
    if (!executable.has_relative_path() || !executable.has_parent_path()) {
        return fail("Failed to determine updater package extract path.");
    }
    return executable.parent_path();
}

}  // namespace

EndpointValues Updater::endpoint_values() const {
    // The version goes out as text, and a missing installer kind becomes "unknown".
    return {current_version.to_string(), target, arch, installer_kind.value_or("unknown")};
}

std::vector<std::string> Updater::platform_candidates() const {
    return kvshell::platform_candidates(target, arch, installer_kind);
}

// The checks run in a fixed order that decides which error is reported: settings, then endpoints,
// then the executable's path, then its folder.
Result<Updater> make_updater(const ShellHandle& shell, const Result<std::filesystem::path>& executable) {
    auto settings = shell.updater_settings();
    if (!settings) {
        return fail("The updater plug-in is not registered.");
    }
    if (settings->endpoints.empty()) {
        return fail("Updater does not have any endpoints set.");
    }
    if (!executable) {
        return std::unexpected(executable.error());
    }
    auto extract_path = extract_path_of(*executable);
    if (!extract_path) {
        return std::unexpected(extract_path.error());
    }
    const auto& package = shell.package_info();
    const auto& build = korvessa::build_settings();
    // `settings` is a local object, so its endpoints, key, install mode and installer arguments
    // can be moved out. on_before_exit captures the shell handle by value.
    return Updater{
        .endpoints = std::move(settings->endpoints),
        .current_version = package.version,
        .package_name = package.name,
        .target = std::string(build.updater_target),
        .arch = std::string(build.updater_arch),
        .installer_kind = build_installer_kind(),
        .headers = {},
        .pubkey = std::move(settings->pubkey),
        .install_mode = std::move(settings->install_mode),
        .installer_args = std::move(settings->installer_args),
        .args = shell.args(),
        .extract_path = std::move(*extract_path),
        .on_before_exit = [shell] { shell.cleanup_before_exit(); },
        .http = shell.http_client(),
    };
}

Result<Updater> get_updater(const ShellHandle& shell) {
    return make_updater(shell, current_executable());
}

}  // namespace kvshell
