#include "support/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace korvessa {
namespace {

bool is_closed(int fd) noexcept {
    return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// Not close-on-exec: programs this one starts inherit their standard streams.
void open_on_dev_null(int fd) noexcept {
    const int flags = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
    const int opened = ::open("/dev/null", flags);
    if (opened < 0 || opened == fd) {
        return;
    }
    // Taken in order, the lowest free number is `fd`; should it not be, the
    // descriptor is moved there.
    ::dup2(opened, fd);
    ::close(opened);
}

}  // namespace

void open_closed_standard_streams() noexcept {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (is_closed(fd)) {
            open_on_dev_null(fd);
        }
    }
}

}  // namespace korvessa
