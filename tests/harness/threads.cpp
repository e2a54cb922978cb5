/*
 * Lists a process's threads from /proc/<pid>/task, with each thread's name read from its comm
 * file, and counts them by name.
 */
#include "harness/threads.hpp"

#include <fstream>

namespace korvessa::testing {

std::vector<ProcessThread> threads_of(pid_t pid) {
    std::vector<ProcessThread> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        threads.push_back({task.path(), std::move(name)});
    }
    return threads;
}

std::size_t thread_count(pid_t pid, const std::string& named) {
    std::size_t count = 0;
    for (const auto& thread : threads_of(pid)) {
        // An empty name counts every thread; otherwise only exact matches count.
        count += named.empty() || thread.name == named ? 1U : 0U;
    }
    return count;
}

}  // namespace korvessa::testing
