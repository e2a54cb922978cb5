#include "support/standard_streams.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvessa::testing {
namespace {

// Why a child reports failure (its exit code).
enum ChildFault : int {
    fine = 0,
    still_closed = 10,
    not_dev_null = 20,
    wrong_access = 30,
    open_stream_replaced = 40,
};

bool is_dev_null(int fd) {
    struct stat stream {};
    struct stat null_device {};
    return ::fstat(fd, &stream) == 0 && ::stat("/dev/null", &null_device) == 0 && S_ISCHR(stream.st_mode) &&
           stream.st_rdev == null_device.st_rdev;
}

int access_mode(int fd) {
    return ::fcntl(fd, F_GETFL) & O_ACCMODE;
}

// In a child: every descriptor above the three is closed, the standard streams
// are put on a pipe each (so that an open one can be recognised afterwards),
// then `closed` are closed.
int child_checks(const std::vector<int>& closed) {
    ::close_range(3, ~0U, 0);
    ino_t pipe_inode[3] = {};
    for (int fd = 0; fd < 3; ++fd) {
        int ends[2];
        if (::pipe(ends) != 0) {
            return 1;
        }
        // Moved up first: a closed stream of the test run could be a pipe end.
        const int read_end = ::fcntl(ends[0], F_DUPFD, 10);
        const int write_end = ::fcntl(ends[1], F_DUPFD, 10);
        ::close(ends[0]);
        ::close(ends[1]);
        ::dup2(fd == 0 ? read_end : write_end, fd);
        ::close(read_end);
        ::close(write_end);
        struct stat info {};
        ::fstat(fd, &info);
        pipe_inode[fd] = info.st_ino;
    }
    for (const int fd : closed) {
        ::close(fd);
    }

    open_closed_standard_streams();

    for (int fd = 0; fd < 3; ++fd) {
        const bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
        if (::fcntl(fd, F_GETFD) == -1) {
            return still_closed + fd;
        }
        if (was_closed) {
            if (!is_dev_null(fd)) {
                return not_dev_null + fd;
            }
            if (access_mode(fd) != (fd == 0 ? O_RDONLY : O_WRONLY)) {
                return wrong_access + fd;
            }
        } else {
            struct stat info {};
            ::fstat(fd, &info);
            if (info.st_ino != pipe_inode[fd]) {
                return open_stream_replaced + fd;
            }
        }
    }
    // Nothing beyond the three is left open by the opening.
    if (::fcntl(3, F_GETFD) != -1) {
        return 2;
    }
    return fine;
}

int run_in_child(const std::vector<int>& closed) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(child_checks(closed));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreams, ClosedOnesAreOpenedOnDevNullAndOpenOnesStay) {
    const std::vector<std::vector<int>> cases = {
        {}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2},
    };
    for (const auto& closed : cases) {
        std::string name;
        for (const int fd : closed) {
            name += std::to_string(fd) + " ";
        }
        SCOPED_TRACE("closed: " + name);
        EXPECT_EQ(run_in_child(closed), fine);
    }
}

}  // namespace
}  // namespace korvessa::testing
