// Times the download and signature check of a 64 MiB update payload from a
// loopback HTTPS site beside curl fetching it to a file plus `minisign -V`
// checking that file, and prints both, their ratio and the download's peak
// resident memory above the idle process.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "harness/child_process.hpp"
#include "harness/minisign_signer.hpp"
#include "harness/run_blocking.hpp"
#include "harness/test_site.hpp"
#include "harness/threads.hpp"
#include "shell/net/http_client.hpp"
#include "shell/updater/download_update.hpp"
#include "shell/updater/verify_update_signature.hpp"
#include "support/base64.hpp"

// The process's environment, handed to each spawned tool unchanged.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Counted rounds; the loop runs one extra warm-up round first, so there are eight downloads and
// eight tool runs in all.
constexpr int rounds = 7;
// 64 << 20 is 67,108,864 bytes, or 64 MiB.
constexpr std::size_t payload_size = std::size_t{64} << 20;
constexpr std::size_t piece_size = 64 * 1024;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    // The vector is a copy, so sorting it leaves the caller's alone; with seven samples, index 3
    // is the middle one.
    return values[values.size() / 2];
}

// Starts the command through a PATH search and waits for it; true only for a normal exit with
// status 0. The pointers come from the local copies of the words, which outlive the spawn, and
// argv ends with the null entry posix_spawnp needs.
bool run(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field + ":")) {
            // stol skips the blanks after the colon and stops at the unit, so "VmRSS:  2048 kB"
            // gives 2048; a missing field gives -1.
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// CPU time of the calling thread, in ms.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// CPU time of the process's network thread, in ms (0 before it exists).
double network_thread_cpu_ms() {
    // At 100 ticks a second this is 0.1, so 250 ticks become 2,500 ms.
    const auto ticks_per_ms = static_cast<double>(sysconf(_SC_CLK_TCK)) / 1000.0;
    for (const auto& thread : korvessa::testing::threads_of()) {
        if (thread.name != "kvshell-net") {
            continue;
        }
        std::string stat;
        std::getline(std::ifstream(thread.folder / "stat"), stat);
        // utime and stime are fields 14 and 15; the name in parentheses may hold blanks.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        // index holds the kernel's field number, starting at 3 for state because pid and name come
        // before the ')'; only the 14th and 15th are added.
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index >= 14) {
                ticks += std::stod(field);
            }
        }
        // The first thread with that name is the one measured.
        return ticks / ticks_per_ms;
    }
    return 0;
}

// CPU time of the finished children (curl and minisign), in ms.
double children_cpu_ms() {
    rusage usage{};
    // RUSAGE_CHILDREN counts only children already waited for, which run() always does, so a
    // difference across one round is that round's curl and minisign.
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Lets VmHWM start again from the current resident size.
void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string make_payload() {
    std::string payload(payload_size, '\0');
    // The payload starts with MZ, the header of a Windows executable; the rest comes from a
    // fixed-seed linear congruential generator, so every run sends the same bytes.
    payload[0] = 'M';
    payload[1] = 'Z';
    std::uint32_t state = 12345;
    for (std::size_t i = 2; i < payload.size(); ++i) {
        state = state * 1103515245U + 12345U;
        // Each byte is the top eight bits of the 32-bit state, which wraps modulo 2^32.
        payload[i] = static_cast<char>(state >> 24);
    }
    return payload;
}

}  // namespace

int main() {
    korvessa::testing::clear_proxy_environment();
    const korvessa::testing::TemporaryFolder folder("korvessa-download-benchmark-");
    const auto payload = make_payload();
    const korvessa::testing::MinisignSigner signer;
    const auto signature_file = signer.sign(payload);
    const auto public_key_file = folder.path() / "key.pub";
    const auto signature_path = folder.path() / "payload.minisig";
    // The key file gets the decoded key bytes; value() throws, ending the run, if the decode
    // failed.
    std::ofstream(public_key_file) << korvessa::base64_decode(signer.public_key_base64()).value();
    std::ofstream(signature_path) << signature_file;

    korvessa::testing::TestSite site(KORVESSA_TEST_HOST, 0);
    site.serve_in_pieces("/payload.exe", payload,
                         std::vector<std::size_t>(payload_size / piece_size, piece_size));
    site.start();
    const auto url = site.origin() + "/payload.exe";

    kvshell::AvailableUpdate update;
    update.version = *korvessa::SemVer::parse("4.2.0");
    update.download_url = url;
    update.signature = korvessa::testing::base64_encode(signature_file);
    update.updater.pubkey = signer.public_key_base64();
    const kvshell::TransferEngine engine;
    update.updater.http = kvshell::HttpClient(engine);

    // The resident size before any download, subtracted from the peak at the end.
    const auto idle_kib = status_kib("VmRSS");
    // Done after the payload is built and signed, so the peak read later comes from the rounds
    // alone.
    reset_peak_memory();
    std::vector<double> program_times;
    std::vector<double> tool_times;
    std::vector<double> program_cpu;
    std::vector<double> tool_cpu;
    for (int round = 0; round <= rounds; ++round) {
        // Both clocks only grow, so the difference across the download is this round's CPU for the
        // awaiting thread and the network thread.
        const auto cpu_before = thread_cpu_ms() + network_thread_cpu_ms();
        auto start = Clock::now();
        // The progress callbacks do nothing, so only the download itself is timed.
        const auto downloaded = korvessa::testing::run_blocking(kvshell::download_update(
            update, [](std::size_t, auto) {}, [] {}));
        const auto program_time = milliseconds_since(start);
        const auto program_cpu_time = thread_cpu_ms() + network_thread_cpu_ms() - cpu_before;
        const auto children_before = children_cpu_ms();
        if (!downloaded || downloaded->size() != payload_size) {
            std::fprintf(stderr, "download failed: %s\n",
                         downloaded ? "short payload" : downloaded.error().c_str());
            return 1;
        }
        const auto file = (folder.path() / "payload.exe").string();
        start = Clock::now();
        // --fail makes an HTTP error a non-zero exit, which run() reports as false.
        const bool fetched = run({"curl", "--silent", "--fail", "--output", file, "--cacert",
                                  std::string(KORVESSA_TEST_FIXTURES) + "/ca.pem", url});
        // minisign runs only when curl succeeded; either one failing ends the benchmark.
        const bool verified = fetched && run({"minisign", "-V", "-q", "-p", public_key_file.string(), "-x",
                                              signature_path.string(), "-m", file});
        const auto tool_time = milliseconds_since(start);
        const auto tool_cpu_time = children_cpu_ms() - children_before;
        if (!verified) {
            std::fprintf(stderr, "curl and minisign did not fetch and verify the payload\n");
            return 1;
        }
        if (round > 0) {  // the first round warms both sides up
            program_times.push_back(program_time);
            tool_times.push_back(tool_time);
            program_cpu.push_back(program_cpu_time);
            tool_cpu.push_back(tool_cpu_time);
        }
    }
    const auto peak_kib = status_kib("VmHWM");
    const auto program = median(program_times);
    const auto tools = median(tool_times);
    // For example, a peak of 100,000 KiB over an idle 30,000 KiB gives 68.4 MiB.
    const auto above_idle_mib = static_cast<double>(peak_kib - idle_kib) / 1024.0;
    fmt::print("download + verification (median of {}): {:.1f} ms\n", rounds, program);
    fmt::print("curl + minisign -V      (median of {}): {:.1f} ms\n", rounds, tools);
    fmt::print("ratio program / tools: {:.2f} (goal: at most 0.85)\n", program / tools);
    // The program's side: the awaiting thread and the network thread (the
    // in-process site's own work left out); the tools': curl and minisign.
    fmt::print("CPU time (median): program {:.1f} ms, curl + minisign -V {:.1f} ms\n", median(program_cpu),
               median(tool_cpu));
    fmt::print("peak resident memory above idle: {:.1f} MiB (goal: at most {} MiB, the payload plus 32)\n",
               above_idle_mib, (payload_size >> 20) + 32);
    return 0;
}
