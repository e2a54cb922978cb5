#include "shell/updater/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace kvshell {
namespace {

std::unexpected<std::string> system_fault() {
    return fail(std::system_category().message(errno));
}

}  // namespace

Result<OutputFile> OutputFile::create(const std::filesystem::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return system_fault();
    }
    return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        static_cast<void>(close());
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OutputFile::~OutputFile() {
    static_cast<void>(close());
}

Status OutputFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return system_fault();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status OutputFile::close() {
    if (fd_ < 0) {
        return {};
    }
    const int result = ::close(std::exchange(fd_, -1));
    if (result != 0 && errno != EINTR) {
        return system_fault();
    }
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
    return file->close();
}

}  // namespace kvshell
