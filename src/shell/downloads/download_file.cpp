/*
 * Reserves the file a download is written into by creating it exclusively under the plain name or
 * the first free numbered one, and removes it later only while its path still leads to that same
 * file. create_exclusively records the device and inode with fstat and closes the descriptor at
 * once, so a ReservedFile holds no open handle; remove_reserved_file compares that identity with
 * lstat before unlinking.
 */
#include "shell/downloads/download_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "shell/downloads/download_name.hpp"
#include "support/system_text.hpp"

namespace kvshell {
namespace {

// The file's identity, or the system's error number.
std::expected<ReservedFile, int> create_exclusively(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(errno);
    }
    struct stat status {};
    const bool known = ::fstat(fd, &status) == 0;
    // errno is read here, before close can change it.
    const int error = errno;
    ::close(fd);
    if (!known) {
        ::unlink(path.c_str());
        return std::unexpected(error);
    }
    return ReservedFile{.path = path, .device = status.st_dev, .inode = status.st_ino};
}

}  // namespace

Result<ReservedFile> reserve_download_file(const std::filesystem::path& folder, std::string_view name) {
    // Number 0 is the name itself, so 1000 names are tried in all: "a.txt", then "a (1).txt" up to
    // "a (999).txt".
    for (std::size_t number = 0; number <= max_numbered_download_names; ++number) {
        const auto candidate = number == 0 ? std::string(name) : numbered_download_name(name, number);
        auto created = create_exclusively(folder / candidate);
        if (created) {
            return *created;
        }
        // Only a taken name moves on to the next number; any other error ends the search at once.
        if (created.error() != EEXIST) {
            return fail(fmt::format("cannot create {}: {}", (folder / candidate).string(),
                                    korvessa::system_text(created.error())));
        }
    }
    return fail(fmt::format("no free name for {} in {}", name, folder.string()));
}

bool remove_reserved_file(const ReservedFile& file) {
    struct stat status {};
    if (::lstat(file.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_dev != file.device || status.st_ino != file.inode) {
        return false;
    }
    return ::unlink(file.path.c_str()) == 0;
}

}  // namespace kvshell
