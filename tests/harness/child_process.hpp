// Starting and stopping child processes of the test process: each child runs
// in a process group of its own, so that stopping it also stops what it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace korvessa::testing {

struct SpawnRequest {
    std::vector<std::string> argv;         // argv[0] is looked up in PATH when it has no "/"
    std::vector<std::string> environment;  // the child's whole environment, "NAME=value"
    int stdout_fd = -1;                    // -1: /dev/null
    int stderr_fd = -1;                    // -1: /dev/null
    bool stderr_closed = false;            // the child starts without descriptor 2
    int extra_fd = -1;                     // when set, the child's descriptor 3
    std::filesystem::path working_folder;  // empty: the test process's own
};

// Starts the child; throws std::runtime_error when it cannot be started.
pid_t spawn_process_group(const SpawnRequest& request);

// Sends `signal` to the child's whole process group (ignoring a group that is gone).
void signal_process_group(pid_t leader, int signal);

// SIGTERM to the group, SIGKILL after `grace` if the leader has not ended;
// reaps the leader (not for a leader already reaped elsewhere).
void stop_process_group(pid_t leader, std::chrono::milliseconds grace);

// Runs a short command to its end; its standard output (stderr is dropped).
struct CommandResult {
    int exit_code = -1;
    std::string output;
};
CommandResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

// The test process's PATH, or a plain default.
std::string inherited_path();

// A pipe whose ends close on exec (the child gets copies through dup2).
struct Pipe {
    int read_fd = -1;
    int write_fd = -1;
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_read();
    void close_write();
};

// Reads from `fd` until a line ending arrives, the pipe closes or `timeout` passes.
std::string read_line(int fd, std::chrono::milliseconds timeout);

// How a forked child of the test process ended, and the text its body returned.
struct ForkedOutcome {
    int exit_code = -1;  // -1 when a signal ended it
    int signal = 0;      // the signal that ended it, or 0
    std::string text;
};

// Runs `body` in a forked child whose files cannot grow past `limit` bytes (a
// stand-in for a full disk). With `killed_at_limit` the write that crosses the
// limit ends the child by SIGXFSZ at once, with no clean-up, as `kill -9` would;
// otherwise that write fails with EFBIG. The child runs only the body: the test
// process's other threads are not there.
ForkedOutcome run_with_file_size_limit(std::size_t limit, bool killed_at_limit,
                                       const std::function<std::string()>& body);

// A fresh temporary folder, removed with everything in it on destruction.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace korvessa::testing
