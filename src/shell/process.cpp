/*
 * Reads facts about this process from /proc, starts detached programs with posix_spawn, and ends
 * the process without exit handlers. Two wrappers own the spawn attributes and file actions, so
 * each early return destroys them. The spawn calls return an error number rather than setting
 * errno, and system_fault turns that number into the system's text.
 */
#include "shell/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>

#include "support/system_text.hpp"

extern char** environ;

namespace kvshell {
namespace {

// Not copyable: a copy would destroy the same spawn object twice.
struct SpawnAttributes {
    SpawnAttributes() { posix_spawnattr_init(&value); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t value{};
};

struct SpawnFileActions {
    SpawnFileActions() { posix_spawn_file_actions_init(&value); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&value); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t value{};
};

std::unexpected<std::string> system_fault(int error) {
    return fail(korvessa::system_text(error));
}

}  // namespace

Result<std::filesystem::path> current_executable() {
    std::error_code error;
    // On Linux, /proc/self/exe is a symbolic link to the running executable, so reading the link
    // gives its path.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return fail(error.message());
    }
    return path;
}

std::vector<std::string> process_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // Read in blocks: g++ 12 at -O2 warns of a null dereference inside istreambuf_iterator.
    std::string raw;
    std::array<char, 4096> block{};
    // The last, short block makes read() fail, but gcount() is still above zero, so that tail is
    // appended too. The next pass reads nothing and ends the loop.
    while (in.read(block.data(), block.size()) || in.gcount() > 0) {
        raw.append(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    std::vector<std::string> args;
    std::string current;
    for (char c : raw) {
        if (c == '\0') {
            args.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // Each entry in cmdline ends with a NUL, so "a\0\0b\0" gives {"a", "", "b"}. Only text after
    // the last NUL reaches this test.
    if (!current.empty()) {
        args.push_back(std::move(current));
    }
    return args;
}

Status start_detached_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              OutputStreams output) {
    SpawnAttributes attributes;
    SpawnFileActions actions;
    // The program gets default signal handling and an empty mask, whatever this
    // thread has blocked.
    sigset_t no_signals;
    sigset_t all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    // SETSID puts the child in a new session, away from this process's group and terminal.
    // SETSIGMASK and SETSIGDEF apply the empty mask and the full default set given next.
    int error = posix_spawnattr_setflags(&attributes.value,
                                         POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error == 0) {
        error = posix_spawnattr_setsigmask(&attributes.value, &no_signals);
    }
    if (error == 0) {
        error = posix_spawnattr_setsigdefault(&attributes.value, &all_signals);
    }
    if (error == 0) {
        error = posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    // With inherited output, standard output and error stay this process's own descriptors.
    if (output == OutputStreams::discarded) {
        for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            if (error == 0) {
                error = posix_spawn_file_actions_addopen(&actions.value, stream, "/dev/null", O_WRONLY, 0);
            }
        }
    }
    // Descriptors that this process holds open without close-on-exec (the web
    // engine's sockets, those it was itself started with) are none of the
    // program's business, and would keep them open after this process ends.
    if (error == 0) {
        // The file actions run in order in the child, so descriptors 0 to 2, opened above,
        // survive. Every descriptor from 3 up is closed.
        error = posix_spawn_file_actions_addclosefrom_np(&actions.value, STDERR_FILENO + 1);
    }
    // Each step above runs only while the ones before it succeeded, so this reports the first
    // failure.
    if (error != 0) {
        return system_fault(error);
    }
    // argv[0] is the program path exactly as the caller gave it.
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (auto& argument : argv_text) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp searches PATH only for a name without a slash, as wanted.
    error = posix_spawnp(&child, argv_text.front().c_str(), &actions.value, &attributes.value, argv.data(),
                         environ);
    if (error != 0) {
        return system_fault(error);
    }
    return {};
}

// _Exit skips stdio's own flush, so buffered output is flushed here first.
void end_process_now(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace kvshell
