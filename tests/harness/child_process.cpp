/*
 * Starts child processes in process groups of their own with fork and execve, wiring their
 * descriptors from a SpawnRequest, and stops them by signalling the whole group. run_command and
 * run_with_file_size_limit read a pipe to its end before reaping the child, so a child blocked on
 * a full pipe can still finish. Pipe ends close on exec, so only descriptors that become_child
 * copies with dup2 reach the new program. read_line reads a child's one-line report, and
 * TemporaryFolder makes a mkdtemp folder and removes it on destruction.
 */
#include "harness/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

namespace korvessa::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A name with a slash is used as given; otherwise the first PATH entry where the file is
// executable wins, e.g. PATH "/a:/b" with the program only in /b gives "/b/name". The lookup runs
// in the parent before fork, so the child only has to call execve.
std::filesystem::path find_in_path(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    std::stringstream directories(inherited_path());
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        const auto candidate = std::filesystem::path(directory) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error("not found in PATH: " + name);
}

// Builds the null-ended pointer array execve needs. The pointers point into `texts`, so those
// strings must outlive the array and stay unchanged, which is why spawn_process_group passes
// copies held in its own locals.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// Only async-signal-safe calls from here on: the test process has threads.
[[noreturn]] void become_child(const SpawnRequest& request, const char* program, char* const* argv,
                               char* const* envp, int null_fd) {
    ::setpgid(0, 0);
    // The child has already made itself leader of a new group. Exit code 127, here or after a
    // failed execve, is what the parent then sees through waitpid.
    if (!request.working_folder.empty() && ::chdir(request.working_folder.c_str()) != 0) {
        ::_exit(127);
    }
    ::signal(SIGPIPE, SIG_DFL);
    // A forked child inherits the blocking mask of the thread that forked, and an ignored SIGPIPE
    // would survive execve, so both are reset for the new program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(null_fd, 0);
    ::dup2(request.stdout_fd >= 0 ? request.stdout_fd : null_fd, 1);
    // Descriptor 2 is either closed, so that the program starts without it, or pointed at
    // stderr_fd or /dev/null.
    if (request.stderr_closed) {
        ::close(2);
    } else {
        ::dup2(request.stderr_fd >= 0 ? request.stderr_fd : null_fd, 2);
    }
    // extra_fd becomes descriptor 3; close_range then closes every descriptor above the last one
    // set up (from 4 with extra_fd, else from 3), so nothing else of the test process reaches the
    // program.
    if (request.extra_fd >= 0) {
        ::dup2(request.extra_fd, 3);
    }
    ::close_range(request.extra_fd >= 0 ? 4 : 3, ~0U, 0);
    ::execve(program, argv, envp);
    ::_exit(127);
}

}  // namespace

std::string inherited_path() {
    const char* path = std::getenv("PATH");
    return path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
}

pid_t spawn_process_group(const SpawnRequest& request) {
    if (request.argv.empty()) {
        throw std::runtime_error("spawn: no command");
    }
    // Lookup and copies happen before fork, so the child needs no allocation.
    const auto program = find_in_path(request.argv.front());
    auto argv_texts = request.argv;
    auto env_texts = request.environment;
    const auto argv = pointers(argv_texts);
    const auto envp = pointers(env_texts);
    // The dup2 copies in the child lose O_CLOEXEC, so descriptors 0 to 2 survive exec while
    // null_fd itself closes there.
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open /dev/null");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        become_child(request, program.c_str(), argv.data(), envp.data(), null_fd);
    }
    // errno is saved before close, which may overwrite it.
    const int fork_error = errno;
    ::close(null_fd);
    if (pid < 0) {
        throw std::system_error(fork_error, std::generic_category(), "fork");
    }
    // Also from this side, so that a signal to the group cannot miss a child
    // that has not yet run its own setpgid.
    ::setpgid(pid, pid);
    return pid;
}

// A leader of 0 or less is skipped: kill(0, …) would signal the test process's own group.
void signal_process_group(pid_t leader, int signal) {
    if (leader > 0) {
        ::kill(-leader, signal);
    }
}

// Polls every 5 ms. When the leader has ended (or was reaped elsewhere, ECHILD), SIGKILL still
// goes to the group, so children the leader left behind end too. After `grace`, SIGKILL and a
// blocking wait.
void stop_process_group(pid_t leader, std::chrono::milliseconds grace) {
    if (leader <= 0) {
        return;
    }
    signal_process_group(leader, SIGTERM);
    const auto deadline = Clock::now() + grace;
    while (Clock::now() < deadline) {
        const pid_t reaped = ::waitpid(leader, nullptr, WNOHANG);
        if (reaped == leader || (reaped < 0 && errno == ECHILD)) {
            signal_process_group(leader, SIGKILL);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    signal_process_group(leader, SIGKILL);
    ::waitpid(leader, nullptr, 0);
}

// The parent closes its write end right after spawning, so read sees end-of-file once the child
// and anything it started have closed theirs. Output is read fully before waitpid; exit_code is -1
// when a signal ended the child.
CommandResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    Pipe output;
    const pid_t pid =
        spawn_process_group({.argv = argv, .environment = environment, .stdout_fd = output.write_fd});
    output.close_write();
    CommandResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(output.read_fd, buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// pipe2 sets O_CLOEXEC on both ends atomically, so no child started by another thread at this
// moment can keep a copy.
Pipe::Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    read_fd = ends[0];
    write_fd = ends[1];
}

Pipe::~Pipe() {
    close_read();
    close_write();
}

// Setting -1 lets the destructor run after an explicit close without closing a number that may
// since have been reused.
void Pipe::close_read() {
    if (read_fd >= 0) {
        ::close(read_fd);
        read_fd = -1;
    }
}

void Pipe::close_write() {
    if (write_fd >= 0) {
        ::close(write_fd);
        write_fd = -1;
    }
}

// In the child: no core file, SIGXFSZ default or ignored, then the size limit (exit 126 if it
// cannot be set). The body's text goes back through the pipe (exit 125 if that fails, 0
// otherwise). The parent reads to end-of-file, then reaps.
ForkedOutcome run_with_file_size_limit(std::size_t limit, bool killed_at_limit,
                                       const std::function<std::string()>& body) {
    Pipe text;
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::system_error(errno, std::system_category(), "fork");
    }
    if (child == 0) {
        text.close_read();
        const rlimit no_core{0, 0};
        // The same value as soft and hard limit, so the body cannot raise it again.
        const rlimit size{limit, limit};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::signal(SIGXFSZ, killed_at_limit ? SIG_DFL : SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) {
            ::_exit(126);
        }
        const std::string result = body();
        for (std::string_view rest = result; !rest.empty();) {
            const auto written = ::write(text.write_fd, rest.data(), rest.size());
            if (written <= 0) {
                ::_exit(125);
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        ::_exit(0);
    }
    text.close_write();
    ForkedOutcome outcome;
    std::array<char, 4096> block{};
    while (true) {
        const auto read = ::read(text.read_fd, block.data(), block.size());
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            break;
        }
        outcome.text.append(block.data(), static_cast<std::size_t>(read));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // With killed_at_limit, crossing the limit gives signal SIGXFSZ and leaves exit_code at -1.
    if (WIFEXITED(status)) {
        outcome.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

// Each poll waits for the time left plus 1 ms, so a remainder under a millisecond does not turn
// into a zero timeout. A timed-out or interrupted poll loops back to the deadline check. Reading
// one byte at a time consumes nothing after the newline, which is not returned; a timeout, close
// or error returns what arrived so far.
std::string read_line(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count()) + 1) <= 0) {
            continue;
        }
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got <= 0 || c == '\n') {
            break;
        }
        line.push_back(c);
    }
    return line;
}

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    auto pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

// Errors go to `ignored` throughout, so the destructor does not throw.
TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // A test may have made parts unwritable to provoke a failure.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        // remove_all needs write and search permission on each folder to delete its entries, so
        // owner permissions are added back first.
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace korvessa::testing
