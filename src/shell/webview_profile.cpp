#include "shell/webview_profile.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "support/filesystem.hpp"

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

// The profile holds the user's cookies and site storage: every folder made for
// it is the user's alone (0700, as the XDG base-directory rules ask), whatever
// the umask. A folder that appeared meanwhile is taken as it is.
Status create_private_folder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) {
        const int error = errno;
        std::error_code status_error;
        if (error == EEXIST && std::filesystem::is_directory(path, status_error)) {
            return {};
        }
        return fail(std::system_category().message(error));
    }
    if (::chmod(path.c_str(), 0700) != 0) {
        return fail(std::system_category().message(errno));
    }
    return {};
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
    // From the innermost missing folder outwards; created outermost first.
    std::vector<std::filesystem::path> missing;
    for (auto path = folder; !path.empty() && !korvessa::something_exists_at(path);
         path = path.parent_path()) {
        missing.push_back(path);
        if (path == path.parent_path()) {
            break;
        }
    }
    for (auto path = missing.rbegin(); path != missing.rend(); ++path) {
        if (auto created = create_private_folder(*path); !created) {
            return created;
        }
    }
    return {};
}

}  // namespace kvshell
