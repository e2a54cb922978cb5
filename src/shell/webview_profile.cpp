#include "shell/webview_profile.hpp"

#include <pwd.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace kvshell {
namespace {

std::optional<std::filesystem::path> absolute_path_from(const std::optional<std::string>& value) {
    if (!value || value->empty()) {
        return std::nullopt;
    }
    std::filesystem::path path(*value);
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::filesystem::path> account_home_folder() {
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return std::nullopt;
    }
    return absolute_path_from(std::string(found->pw_dir));
}

}  // namespace

std::optional<std::filesystem::path> user_data_folder(const EnvironmentLookup& environment) {
    if (auto xdg = absolute_path_from(environment("XDG_DATA_HOME"))) {
        return xdg;
    }
    auto home = absolute_path_from(environment("HOME"));
    if (!home) {
        home = account_home_folder();
    }
    if (!home) {
        return std::nullopt;
    }
    return *home / ".local" / "share";
}

std::optional<std::filesystem::path> webview_profile_folder(const EnvironmentLookup& environment,
                                                            std::string_view identifier) {
    auto base = user_data_folder(environment);
    if (!base) {
        return std::nullopt;
    }
    return *base / std::filesystem::path(identifier);
}

Status ensure_profile_folder(const std::filesystem::path& folder) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(folder, error);
    if (std::filesystem::exists(status)) {
        return {};
    }
    std::filesystem::create_directories(folder, error);
    if (error) {
        return fail(error.message());
    }
    return {};
}

}  // namespace kvshell
