/*
 * Starts an executable as a child in its own process group, with a chosen environment, temporary
 * home and data folders, and pipes for its standard output and error. Two threads then follow it.
 * The waiter reaps the child with waitpid and writes a byte into a control pipe. The reader polls
 * the two output pipes and the control pipe, splits the incoming text into lines and marks the
 * output drained once the child has ended and the pipes are empty. Both threads update State under
 * one mutex and notify one condition variable, which the wait methods block on.
 */
#include "harness/program_process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include "harness/child_process.hpp"

namespace korvessa::testing {

namespace {

using Clock = std::chrono::steady_clock;

// One-byte messages on the control pipe: the waiter writes exited_signal after reaping the child,
// and the destructor writes quit_signal to stop the reader.
constexpr char exited_signal = 'x';
constexpr char quit_signal = 'q';

std::filesystem::path default_executable() {
#ifdef KORVESSA_E2E_PROGRAM
    return KORVESSA_E2E_PROGRAM;
#else
    throw std::logic_error("ProgramProcess: no executable given and no default program built");
#endif
}

std::vector<std::string> child_environment(const ProgramOptions& options, const std::filesystem::path& home,
                                           const std::filesystem::path& data_home) {
    // No accessibility bridge, and a session bus that is not there unless the
    // test names one: D-Bus clients would otherwise launch a shared bus (and an
    // accessibility bus on it) that outlives the test.
    std::map<std::string, std::string> variables{
        {"PATH", inherited_path()},
        {"LANG", "C.UTF-8"},
        {"HOME", home.string()},
        {"XDG_DATA_HOME", data_home.string()},
        {"NO_AT_BRIDGE", "1"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.parent_path() / "no-session-bus").string()}};
    // An empty value erases a variable, so a test can drop a default such as
    // DBUS_SESSION_BUS_ADDRESS. A variable meant to exist with an empty value goes in
    // empty_variables, which is applied afterwards.
    for (const auto& [name, value] : options.environment) {
        if (value.empty()) {
            variables.erase(name);
        } else {
            variables[name] = value;
        }
    }
    for (const auto& name : options.empty_variables) {
        variables[name] = "";
    }
    std::vector<std::string> result;
    // The map orders entries by name, so the list is sorted, with HOME before LANG before PATH.
    for (const auto& [name, value] : variables) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// One output stream of the child, split into lines as it arrives.
struct LineStream {
    int fd = -1;
    std::string partial;
    std::vector<std::string> lines;

    // Only text up to the last newline becomes lines, and a trailing fragment waits in partial for
    // the next read. For example "a\nb" yields the line "a" and keeps "b"; a later "\n" completes
    // "b".
    void append(const char* data, std::size_t size) {
        partial.append(data, size);
        std::size_t start = 0;
        for (auto end = partial.find('\n'); end != std::string::npos; end = partial.find('\n', start)) {
            lines.push_back(partial.substr(start, end - start));
            start = end + 1;
        }
        partial.erase(0, start);
    }

    // At end of stream an unterminated last fragment still counts as a line. fd -1 marks the
    // stream closed for poll and for the wait predicates.
    void finish() {
        if (!partial.empty()) {
            lines.push_back(std::move(partial));
            partial.clear();
        }
        fd = -1;
    }
};

std::optional<std::size_t> find_line(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A substring match; the first matching line wins.
        if (lines[i].find(text) != std::string::npos) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

struct ProgramProcess::State {
    // Declared first, so it is destroyed last, after the threads and pipes.
    TemporaryFolder folder{"korvessa-e2e"};
    std::filesystem::path home = folder.path() / "home";
    std::filesystem::path data_home = folder.path() / "data";
    Pipe out;
    Pipe err;
    Pipe control;
    pid_t pid = -1;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    LineStream out_lines;
    LineStream err_lines;
    bool exited = false;
    int status = 0;
    // Set once everything the child wrote before it ended has been read.
    bool drained = false;

    std::thread waiter;
    std::thread reader;

    // Waits for a line of `stream` that contains `text`; its index.
    std::optional<std::size_t> wait_for_line(const LineStream& stream, const std::string& text,
                                             std::chrono::milliseconds timeout) const;

    void wait_for_child() {
        int raw = 0;
        // Retries only when a signal interrupted the wait.
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(mutex);
            exited = true;
            status = raw;
        }
        (void)::write(control.write_fd, &exited_signal, 1);
    }

    // Reads both pipes; true while there may be more to read.
    bool read_available(int timeout_ms) {
        // poll ignores a closed stream's fd of -1. The control pipe is polled only to wake up
        // here; read_output reads its byte.
        pollfd fds[3] = {{out_lines.fd, POLLIN, 0}, {err_lines.fd, POLLIN, 0}, {control.read_fd, POLLIN, 0}};
        if (::poll(fds, 3, timeout_ms) <= 0) {
            return false;
        }
        bool more = false;
        // Only the two output pipes are read here.
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[8192];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            std::lock_guard lock(mutex);
            auto& stream = i == 0 ? out_lines : err_lines;
            if (got > 0) {
                stream.append(buffer, static_cast<std::size_t>(got));
                more = true;
            } else if (got == 0 || errno != EINTR) {
                stream.finish();
            }
        }
        changed.notify_all();
        // True only if some bytes arrived, so the read_available(0) loop stops once neither pipe
        // has anything ready.
        return more;
    }

    void read_output() {
        for (;;) {
            // Blocks until one of the three pipes is readable.
            read_available(-1);
            char command = 0;
            pollfd control_fd{control.read_fd, POLLIN, 0};
            if (::poll(&control_fd, 1, 0) > 0 && ::read(control.read_fd, &command, 1) == 1) {
                if (command == quit_signal) {
                    return;
                }
                // The child has ended: what it wrote is in the pipes now.
                while (read_available(0)) {
                }
                std::lock_guard lock(mutex);
                // Output counts as drained once the pipes give nothing more without waiting, even
                // if a pipe is still held open elsewhere.
                drained = true;
                changed.notify_all();
            }
            std::lock_guard lock(mutex);
            // The reader ends by itself only when both streams have closed and draining is done;
            // otherwise it runs until the quit byte.
            if (out_lines.fd < 0 && err_lines.fd < 0 && drained) {
                return;
            }
        }
    }
};

// The threads capture a reference into the heap State, which stays at one address for the object's
// life.
ProgramProcess::ProgramProcess(ProgramOptions options) : state_(std::make_unique<State>()) {
    auto& s = *state_;
    std::filesystem::create_directories(s.home);
    std::filesystem::create_directories(s.data_home);
    const auto executable = options.executable.empty() ? default_executable() : options.executable;
    auto argv = options.launcher;
    argv.push_back(executable.string());
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    s.pid = spawn_process_group({.argv = std::move(argv),
                                 .environment = child_environment(options, s.home, s.data_home),
                                 .stdout_fd = s.out.write_fd,
                                 .stderr_fd = s.err.write_fd,
                                 .stderr_closed = options.stderr_closed,
                                 .working_folder = options.working_folder});
    // The parent closes its write ends, so the read ends report end of file once the child's group
    // has closed theirs.
    s.out.close_write();
    s.err.close_write();
    s.out_lines.fd = s.out.read_fd;
    s.err_lines.fd = s.err.read_fd;
    // The threads start only after the stream fds are set, since read_output polls them at once.
    s.waiter = std::thread([&s] { s.wait_for_child(); });
    s.reader = std::thread([&s] { s.read_output(); });
}

ProgramProcess::~ProgramProcess() {
    auto& s = *state_;
    if (running()) {
        // Killing the whole group makes the waiter's waitpid return, so the join below cannot hang
        // on a live child.
        signal_process_group(s.pid, SIGKILL);
    }
    s.waiter.join();
    // The web engine's helper processes share the group and may outlive the program.
    signal_process_group(s.pid, SIGKILL);
    (void)::write(s.control.write_fd, &quit_signal, 1);
    s.reader.join();
}

pid_t ProgramProcess::pid() const {
    return state_->pid;
}

const std::filesystem::path& ProgramProcess::home() const {
    return state_->home;
}

const std::filesystem::path& ProgramProcess::data_home() const {
    return state_->data_home;
}

std::vector<std::string> ProgramProcess::stderr_lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->err_lines.lines;
}

std::optional<std::size_t> ProgramProcess::State::wait_for_line(const LineStream& stream,
                                                                const std::string& text,
                                                                std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex);
    std::optional<std::size_t> found;
    changed.wait_for(lock, timeout, [&] {
        found = find_line(stream.lines, text);
        // Stops early once the stream has closed after draining, returning nothing instead of
        // waiting out the timeout.
        return found.has_value() || (drained && stream.fd < 0);
    });
    return found;
}

std::optional<std::size_t> ProgramProcess::wait_for_stderr(const std::string& text,
                                                           std::chrono::milliseconds timeout) const {
    return state_->wait_for_line(state_->err_lines, text, timeout);
}

bool ProgramProcess::running() const {
    std::lock_guard lock(state_->mutex);
    return !state_->exited;
}

std::optional<int> ProgramProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    // Also waits for drained, so once this returns stderr_lines() holds everything the child wrote
    // before it ended.
    if (!s.changed.wait_for(lock, timeout, [&] { return s.exited && s.drained; })) {
        return std::nullopt;
    }
    if (WIFEXITED(s.status)) {
        return WEXITSTATUS(s.status);
    }
    // A signal becomes its negated number, so SIGTERM (15) gives -15; any other status gives -1.
    return WIFSIGNALED(s.status) ? -WTERMSIG(s.status) : -1;
}

void ProgramProcess::terminate() {
    // The signal goes to the child alone, not to its process group.
    if (running()) {
        ::kill(state_->pid, SIGTERM);
    }
}

std::optional<std::string> log_message(const std::string& line) {
    // Matches "[YYYY-MM-DDTHH:MM:SSZ LEVEL target] message". The level is five characters wide, so
    // WARN and INFO carry a trailing space, and the target has no spaces or ']'. Group 2 is the
    // message.
    static const std::regex log_line(
        R"(^\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z (ERROR|WARN |INFO |DEBUG|TRACE) [^\] ]+\] (.*)$)");
    std::smatch match;
    if (!std::regex_match(line, match, log_line)) {
        return std::nullopt;
    }
    return match[2].str();
}

std::vector<std::string> log_messages(const std::vector<std::string>& lines) {
    std::vector<std::string> messages;
    for (const auto& line : lines) {
        if (auto message = log_message(line)) {
            messages.push_back(*message);
        }
    }
    return messages;
}

}  // namespace korvessa::testing
