#include "shell/webview_profile.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "support/filesystem.hpp"
#include "support/system_text.hpp"

namespace kvshell {
namespace {

using korvessa::system_text;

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

// The profile holds the user's cookies and site storage, and the engine makes its
// own files in it readable by all: the folder itself is the only barrier. It is
// opened without following a symbolic link in its place, and the mode is set on
// what was opened, so nothing can be swapped in between. A symbolic link, or a
// folder of another user, is not the program's to change and stays as it is.
Status make_owned_folder_private(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // ELOOP: a symbolic link; ENOTDIR: no folder; EACCES: not ours to open.
        if (error == ELOOP || error == ENOTDIR || error == EACCES) {
            return {};
        }
        return fail(fmt::format("cannot make the web profile folder {} private: {}", folder.string(),
                                system_text(error)));
    }
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0) {
        error = errno;
    } else if (status.st_uid == ::geteuid() && (status.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        error = errno;
    }
    ::close(fd);
    if (error != 0) {
        return fail(fmt::format("cannot make the web profile folder {} private: {}", folder.string(),
                                system_text(error)));
    }
    return {};
}

// Every folder made for the profile is the user's alone (0700, as the XDG
// base-directory rules ask), whatever the umask. A folder that appeared
// meanwhile is taken as it is. Fails with the system's text alone.
Status create_private_folder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) {
        const int error = errno;
        std::error_code status_error;
        if (error == EEXIST && std::filesystem::is_directory(path, status_error)) {
            return {};
        }
        return fail(system_text(error));
    }
    if (::chmod(path.c_str(), 0700) != 0) {
        return fail(system_text(errno));
    }
    return {};
}

// The text names the profile, and the folder above it that failed when it was not
// the profile itself.
std::string creation_fault(const std::filesystem::path& profile, const std::filesystem::path& failed,
                           const std::string& text) {
    if (failed == profile) {
        return fmt::format("cannot create the web profile folder {}: {}", profile.string(), text);
    }
    return fmt::format("cannot create the web profile folder {}: {}: {}", profile.string(), failed.string(),
                       text);
}

}  // namespace

std::optional<std::filesystem::path> user_home_folder(const EnvironmentLookup& environment) {
    if (auto home = absolute_path_from(environment("HOME"))) {
        return home;
    }
    return account_home_folder();
}

std::optional<std::filesystem::path> user_data_folder(const EnvironmentLookup& environment) {
    if (auto xdg = absolute_path_from(environment("XDG_DATA_HOME"))) {
        return xdg;
    }
    auto home = user_home_folder(environment);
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
    for (const auto& path : korvessa::missing_folders(folder)) {
        if (auto created = create_private_folder(path); !created) {
            return fail(creation_fault(folder, path, created.error()));
        }
    }
    // Also when the folder was there before: an earlier build, or the user, may
    // have made it readable by others.
    return make_owned_folder_private(folder);
}

}  // namespace kvshell
