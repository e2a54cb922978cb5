#include "shell/updater/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/system_text.hpp"

namespace kvshell {
namespace {

std::unexpected<std::string> system_fault(int error) {
    return fail(korvessa::system_text(error));
}

// ".<name>.partial-XXXXXX": hidden, with an extension no installer has, and short
// enough for any file name the folder takes (the name is cut when it is long).
std::string temporary_template(const std::filesystem::path& path) {
    constexpr std::size_t kept = 64;
    const std::string name = path.filename().string().substr(0, kept);
    return (path.parent_path() / ("." + name + ".partial-XXXXXX")).string();
}

}  // namespace

Result<OutputFile> OutputFile::create(const std::filesystem::path& path, mode_t mode) {
    const std::string pattern = temporary_template(path);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Made anew (O_EXCL) under a random name: nothing else's file is opened.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return system_fault(errno);
    }
    OutputFile file(fd, std::filesystem::path(name.data()), path);
    if (::fchmod(fd, mode) != 0) {
        return system_fault(errno);
    }
    return file;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temporary_(std::exchange(other.temporary_, {})),
      path_(std::move(other.path_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        temporary_ = std::exchange(other.temporary_, {});
        path_ = std::move(other.path_);
    }
    return *this;
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

Status OutputFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return system_fault(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status OutputFile::commit() {
    // The data reaches the disk before the name does, so that after a crash the
    // name holds the whole file or nothing.
    if (::fsync(fd_) != 0) {
        const int error = errno;
        discard();
        return system_fault(error);
    }
    const int closed = ::close(std::exchange(fd_, -1));
    if (closed != 0 && errno != EINTR) {
        const int error = errno;
        discard();
        return system_fault(error);
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        discard();
        return system_fault(error);
    }
    temporary_.clear();
    return {};
}

Status write_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    auto file = OutputFile::create(path, mode);
    if (!file) {
        return fail(file.error());
    }
    if (auto written = file->write(bytes); !written) {
        return written;
    }
    return file->commit();
}

}  // namespace kvshell
