// The real program (or another executable) as a child process: a controlled
// environment, its standard error and output read line by line, its exit code.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvessa::testing {

struct ProgramOptions {
    // KORVESSA_E2E_PROGRAM (the program built with the test settings) unless set.
    std::filesystem::path executable;
    // A command that runs the executable in turn, with its own arguments (for
    // example prlimit and its limits); empty: the executable is started itself.
    std::vector<std::string> launcher;
    // The child's whole environment is PATH, LANG=C.UTF-8, a private HOME and
    // XDG_DATA_HOME (under a temporary folder the process owns, removed at the end),
    // NO_AT_BRIDGE=1 and a DBUS_SESSION_BUS_ADDRESS that leads nowhere, plus these
    // entries, which win over the defaults; an entry with an empty value removes
    // that variable. DesktopSession::environment() gives DISPLAY and the bus.
    std::map<std::string, std::string> environment;
    // Variables set with an empty value, after `environment`.
    std::vector<std::string> empty_variables;
    // The program's arguments after its own path.
    std::vector<std::string> arguments;
    // Where the program starts; empty: the test process's working folder.
    std::filesystem::path working_folder;
    // The child starts with its standard error closed (as after "2>&-");
    // stderr_lines() then stays empty.
    bool stderr_closed = false;
};

class ProgramProcess {
public:
    // Starts the child at once; throws when it cannot be started.
    explicit ProgramProcess(ProgramOptions options);
    // Kills the child (SIGKILL) if it still runs and removes the temporary folder.
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const;
    // The private home folder and data folder of the child.
    const std::filesystem::path& home() const;
    const std::filesystem::path& data_home() const;

    // Complete lines so far (terminators removed), in arrival order.
    std::vector<std::string> stderr_lines() const;
    // Waits for a stderr line that contains `text`; returns its index in stderr_lines().
    std::optional<std::size_t> wait_for_stderr(const std::string& text,
                                               std::chrono::milliseconds timeout) const;

    bool running() const;
    // The exit code once the child has ended by itself within `timeout`; -signal
    // when a signal ended it; nothing when it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    void terminate();  // SIGTERM

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The message of a log line "[time LEVEL target] message", or nothing.
std::optional<std::string> log_message(const std::string& line);
// The messages of the log lines among `lines`, in order.
std::vector<std::string> log_messages(const std::vector<std::string>& lines);

}  // namespace korvessa::testing
