// The threads of a process as /proc lists them.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace korvessa::testing {

struct ProcessThread {
    std::filesystem::path folder;  // /proc/<pid>/task/<tid>
    std::string name;              // its comm
};

// The threads of process `pid` now (this process by default).
std::vector<ProcessThread> threads_of(pid_t pid = ::getpid());

// How many threads process `pid` has now; with `named`, only those of that name.
std::size_t thread_count(pid_t pid = ::getpid(), const std::string& named = "");

}  // namespace korvessa::testing
