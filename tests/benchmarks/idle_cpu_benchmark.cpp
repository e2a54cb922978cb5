// The program's CPU use while it idles on a static page with the link-hook
// watcher running: the program itself and its web-engine processes, over 60 s,
// in percent of one core.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "harness/desktop_session.hpp"
#include "harness/program_process.hpp"
#include "harness/test_site.hpp"

namespace {

using namespace std::chrono_literals;
using korvessa::testing::DesktopSession;
using korvessa::testing::ProgramOptions;
using korvessa::testing::ProgramProcess;
using korvessa::testing::TestSite;

// The window between the two snapshots; percent_of_one_core divides by this same value, so the
// figures stay comparable if it changes.
constexpr auto idle_period = 60s;

// One process in a snapshot: parent lets process_tree link children to it, and ticks is the CPU
// time used since the process started, in clock ticks.
struct ProcessTimes {
    pid_t parent = 0;
    std::string name;
    long long ticks = 0;  // user + system
};

// Fields of /proc/<pid>/stat; the name in parentheses may hold spaces.
std::optional<ProcessTimes> read_times(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string text;
    if (!std::getline(in, text)) {
        // A process that ended after /proc was listed leaves no line to read and is skipped.
        return std::nullopt;
    }
    const auto open = text.find('(');
    // The last ')' ends the name, so a name that holds ')' itself is still cut where the kernel
    // closed it.
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) {
        return std::nullopt;
    }
    // close + 2 steps over the ')' and the blank after it, so fields[0] is the state letter.
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest), {}};
    // After the name: state(0) ppid(1) … utime(11) stime(12).
    if (fields.size() < 13) {
        return std::nullopt;
    }
    return ProcessTimes{static_cast<pid_t>(std::stol(fields[1])), text.substr(open + 1, close - open - 1),
                        std::stoll(fields[11]) + std::stoll(fields[12])};
}

// The process and all its descendants, by pid.
std::map<pid_t, ProcessTimes> process_tree(pid_t root) {
    std::map<pid_t, ProcessTimes> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // Only all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(name));
        if (auto times = read_times(pid)) {
            all.emplace(pid, *times);
        }
    }
    std::map<pid_t, ProcessTimes> tree;
    if (auto found = all.find(root); found != all.end()) {
        tree.insert(*found);
    }
    // Passes repeat until one adds nothing, so descendants at any depth join even when a child's
    // pid is lower than its parent's; a root that was not found leaves the tree empty.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, times] : all) {
            if (!tree.contains(pid) && tree.contains(times.parent)) {
                tree.emplace(pid, times);
                grew = true;
            }
        }
    }
    return tree;
}

double percent_of_one_core(long long ticks) {
    // For example, at 100 ticks a second, 300 ticks over 60 s are 3 s, or 5 % of one core.
    const double seconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return 100.0 * seconds / std::chrono::duration<double>(idle_period).count();
}

}  // namespace

int main() {
    DesktopSession desktop;
    TestSite site;
    site.serve("/index.html", R"(<!doctype html><html><head><meta charset="utf-8"><title>首页</title></head>)"
                              R"(<body><p><a target="_blank" href="/index.html">首页</a></p></body></html>)");
    site.start();
    ProgramProcess program(ProgramOptions{.executable = KORVESSA_E2E_PROGRAM,

                                          .environment = {{"DISPLAY", desktop.display()}}});

    // The watcher has run once on the site's page; what follows is idle time.
    if (!program.wait_for_stderr("拦截器已就绪 @ " + site.origin() + "/index.html", 60s)) {
        std::fputs("the program did not hook the site's page\n", stderr);
        return 1;
    }
    // Let the start-up update check (five seconds after set-up) finish first.
    std::this_thread::sleep_for(5s);

    const auto before = process_tree(program.pid());
    std::this_thread::sleep_for(idle_period);
    const auto after = process_tree(program.pid());
    // A program that ended would leave a partial tree and low figures, so the run fails instead.
    if (!program.running()) {
        std::fputs("the program ended while it idled\n", stderr);
        return 1;
    }

    long long total = 0;
    std::printf(
        "idle CPU over %lld s, in percent of one core:\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(idle_period).count()));
    for (const auto& [pid, times] : after) {
        const auto earlier = before.find(pid);
        // A process started within the window has no earlier snapshot, so all its ticks count; one
        // that ended within it is in neither sum.
        const long long used = times.ticks - (earlier != before.end() ? earlier->second.ticks : 0);
        total += used;
        std::printf("  %-24s pid %-7d %6.2f %%\n", times.name.c_str(), static_cast<int>(pid),
                    percent_of_one_core(used));
    }
    // The blank %11s fills the width of "pid " plus the 7-wide pid, lining the total up with the
    // figures above.
    std::printf("  %-24s %11s %6.2f %%\n", "all together", "", percent_of_one_core(total));
    return 0;
}
