// Fires a burst of page-command update checks whose manifest requests the site
// holds open, then one more that the site answers at once, and prints how long
// that one took beside a check on its own, the CPU each check of the burst
// cost (the whole process, and the network thread alone) and the memory that
// stays with each open transfer. The trust is the program's: the system's
// store with the test CA added as the system adds one.
//
// The site runs in a child process, so that the figures are the client's only.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "harness/recording_shell.hpp"
#include "harness/system_store_copy.hpp"
#include "harness/test_site.hpp"
#include "shell/tasks/task_runtime.hpp"
#include "updates/dispatch.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int held_checks = 200;
constexpr int lone_rounds = 10;
constexpr const char* held_path = "/held.json";
constexpr const char* quick_path = "/quick.json";
constexpr const char* manifest =
    R"({"version":"4.2.0","platforms":{"windows-x86_64":{"url":"https://d.example/a.exe","signature":"c2ln"}}})";

// What the site's process and this one share.
struct SiteState {
    std::atomic<int> port{0};
    std::atomic<int> held{0};
};

// Serves until `release` reads end of file, then lets the held requests go.
[[noreturn]] void run_site(SiteState& state, int release) {
    korvessa::testing::TestSite site(KORVESSA_TEST_HOST, 0);
    // One thread per held request, and some for the others.
    site.server().new_task_queue = [] { return new httplib::ThreadPool(held_checks + 16); };
    site.server().set_tcp_nodelay(true);
    // A slow client must not lose its handshake to the site's patience.
    site.server().set_read_timeout(600, 0);
    int listener = -1;
    site.server().set_socket_options([&listener](int socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listener = socket;
    });
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    site.server().Get(held_path, [&](const httplib::Request&, httplib::Response& response) {
        ++state.held;
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [&] { return released; });
        response.set_content(manifest, "application/json");
    });
    site.serve(quick_path, manifest, "application/json");
    site.start();
    // The site's own backlog of 5 would drop the burst's connections and make
    // them try again a second later; a listening socket takes a new backlog.
    if (listener >= 0) {
        ::listen(listener, 4096);
    }
    state.port = site.port();
    char byte = 0;
    while (::read(release, &byte, 1) > 0) {
    }
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    released_cv.notify_all();
    site.stop();
    std::_Exit(0);
}

// Counts the answers of the calls made through it.
class Answers {
public:
    kvshell::ReplyChannel channel() {
        return kvshell::ReplyChannel([this](bool resolved, const nlohmann::json& value) {
            std::lock_guard lock(mutex_);
            ++count_;
            if (!resolved) {
                ++failed_;
                failure_ = value.dump();
            }
            changed_.notify_all();
        });
    }
    bool wait_for(int count, std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return count_ >= count; });
    }
    int failed() const {
        std::lock_guard lock(mutex_);
        return failed_;
    }
    std::string failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    int failed_ = 0;
    std::string failure_;
};

// A shell whose checks all ask one endpoint, as the page's calls would.
struct CheckingShell {
    CheckingShell(const std::string& endpoint, std::shared_ptr<kvshell::TaskRuntime> runtime) {
        kvshell::UpdaterSettings settings;
        settings.pubkey = "key";
        settings.endpoints = {endpoint};
        shell->set_updater_settings(std::move(settings));
        shell->run_jobs_on(std::move(runtime));
    }
    void check(Answers& to) {
        kvshell::PageCall call{
            .window = kvshell::Window(window),
            .command = "check_for_updates",
            .payload = nlohmann::json::object(),
            .headers = {{"Content-Type", "application/json"}},
            .reply = to.channel(),
        };
        korvessa::dispatch_page_command(call);
    }

    std::shared_ptr<korvessa::testing::RecordingShell> shell = korvessa::testing::RecordingShell::create();
    std::shared_ptr<korvessa::testing::RecordingWindow> window = shell->add_window("main");
};

double process_cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The CPU time of the thread named `name`, from its stat line.
double thread_cpu_ms(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string found;
        std::getline(comm, found);
        if (found != name) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the parenthesised name: state is the 3rd, utime the 14th, stime the 15th.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::vector<std::string> values;
        for (std::string value; fields >> value;) {
            values.push_back(value);
        }
        const auto ticks = std::stod(values.at(11)) + std::stod(values.at(12));
        return ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return 0;
}

double resident_kib() {
    std::ifstream statm("/proc/self/statm");
    double size = 0;
    double resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024;
}

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
    // First, while this process has one thread.
    const auto trust = korvessa::testing::system_store_with_test_ca_or_report();
    if (!trust) {
        return 1;
    }
    korvessa::testing::clear_proxy_environment();
    auto* state = static_cast<SiteState*>(
        mmap(nullptr, sizeof(SiteState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (state == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    new (state) SiteState;
    int release[2];
    if (::pipe(release) != 0) {
        std::perror("pipe");
        return 1;
    }
    const auto site = ::fork();
    if (site < 0) {
        std::perror("fork");
        return 1;
    }
    if (site == 0) {
        ::close(release[1]);
        run_site(*state, release[0]);
    }
    ::close(release[0]);
    while (state->port == 0) {
        int status = 0;
        if (::waitpid(site, &status, WNOHANG) == site) {
            std::fprintf(stderr, "the site did not start\n");
            return 1;
        }
        std::this_thread::sleep_for(5ms);
    }
    const auto origin = fmt::format("https://{}:{}", KORVESSA_TEST_HOST, state->port.load());

    auto runtime =
        std::make_shared<kvshell::TaskRuntime>(kvshell::TaskRuntime::default_worker_count(std::nullopt));
    CheckingShell held(origin + held_path, runtime);
    CheckingShell quick(origin + quick_path, runtime);

    // Single checks, which also make the one-time set-up before the burst.
    std::vector<double> lone;
    for (int round = 0; round <= lone_rounds; ++round) {
        Answers answer;
        const auto start = Clock::now();
        quick.check(answer);
        if (!answer.wait_for(1, 60s) || answer.failed() > 0) {
            std::fprintf(stderr, "a single update check failed: %s\n", answer.failure().c_str());
            return 1;
        }
        if (round > 0) {
            lone.push_back(milliseconds_since(start));
        }
    }
    std::ranges::sort(lone);

    const auto cpu_before = process_cpu_ms();
    const auto network_before = thread_cpu_ms("kvshell-net");
    const auto memory_before = resident_kib();
    Answers burst;
    const auto burst_start = Clock::now();
    for (int index = 0; index < held_checks; ++index) {
        held.check(burst);
    }
    Answers further;
    const auto further_start = Clock::now();
    quick.check(further);
    if (!further.wait_for(1, 600s) || further.failed() > 0) {
        std::fprintf(stderr, "the check after the burst failed: %s\n", further.failure().c_str());
        return 1;
    }
    const auto further_ms = milliseconds_since(further_start);
    while (state->held < held_checks) {
        std::this_thread::sleep_for(1ms);
    }
    const auto all_out_ms = milliseconds_since(burst_start);
    const auto cpu = process_cpu_ms() - cpu_before;
    const auto network = thread_cpu_ms("kvshell-net") - network_before;
    const auto memory = resident_kib() - memory_before;

    ::close(release[1]);
    const bool burst_answered = burst.wait_for(held_checks, 600s) && burst.failed() == 0;
    int status = 0;
    ::waitpid(site, &status, 0);
    if (!burst_answered) {
        std::fprintf(stderr, "the held checks were not all answered: %s\n", burst.failure().c_str());
        return 1;
    }

    const auto checks = held_checks + 1;
    fmt::print("check after {} held ones: {:.1f} ms\n", held_checks, further_ms);
    fmt::print("check on its own (median of {}): {:.1f} ms\n", lone_rounds, lone[lone.size() / 2]);
    fmt::print("ratio after burst / on its own: {:.1f}\n", further_ms / lone[lone.size() / 2]);
    fmt::print("all {} held requests at the site after: {:.0f} ms ({:.0f} checks/s)\n", held_checks,
               all_out_ms, held_checks / (all_out_ms / 1e3));
    fmt::print("CPU per check: {:.2f} ms (network thread: {:.2f} ms)\n", cpu / checks, network / checks);
    fmt::print("memory per open transfer: {:.0f} KiB\n", memory / held_checks);
    return 0;
}
