// Times one update check against a loopback HTTPS site serving a manifest,
// beside the curl command fetching the same manifest, and prints both and their ratio.
// Both trust the system's store, with the test CA added as the system adds one,
// as the program does: this build carries no extra certificates.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "harness/recording_shell.hpp"
#include "harness/run_blocking.hpp"
#include "harness/system_store_copy.hpp"
#include "harness/test_site.hpp"
#include "updates/update_check.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rounds = 30;
constexpr const char* manifest_path = "/desktop/updates/latest.json";

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// One run of the curl command; false when it did not succeed.
bool run_curl(const std::string& url) {
    std::vector<std::string> words{
        "curl", "--silent", "--fail", "--output", "/dev/null", "--header", "Accept: application/json", url};
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
    // First, while this process has one thread.
    const auto trust = korvessa::testing::system_store_with_test_ca_or_report();
    if (!trust) {
        return 1;
    }
    // The curl command would read these instead of the system's store.
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
        ::unsetenv(name);
    }
    // Both sides go straight to the loopback site.
    korvessa::testing::clear_proxy_environment();
    korvessa::testing::TestSite site(KORVESSA_TEST_HOST, 0);
    // Without it the site's small writes wait for the client's delayed ACK (40 ms
    // on Linux), which would swamp what both sides do.
    site.server().set_tcp_nodelay(true);
    site.serve(manifest_path,
               R"({"version":"4.2.0","notes":"benchmark","pub_date":"2025-01-31T08:00:00Z","platforms":)"
               R"({"windows-x86_64":{"url":"https://d.example/a.exe","signature":"c2ln"}}})",
               "application/json");
    site.start();
    const auto url = site.origin() + manifest_path;

    auto shell = korvessa::testing::RecordingShell::create();
    kvshell::UpdaterSettings settings;
    settings.endpoints = {url};
    settings.pubkey = "key";
    shell->set_updater_settings(settings);

    std::vector<double> check_times;
    std::vector<double> curl_times;
    for (int round = 0; round <= rounds; ++round) {
        auto start = Clock::now();
        const auto outcome = korvessa::testing::run_blocking(korvessa::run_update_check(shell->handle()));
        const auto check_time = milliseconds_since(start);
        if (outcome != korvessa::UpdateCheckOutcome{true}) {
            std::fprintf(stderr, "the update check did not find the newer version\n");
            return 1;
        }
        start = Clock::now();
        if (!run_curl(url)) {
            std::fprintf(stderr, "curl could not fetch %s\n", url.c_str());
            return 1;
        }
        const auto curl_time = milliseconds_since(start);
        // The first round warms up both sides.
        if (round > 0) {
            check_times.push_back(check_time);
            curl_times.push_back(curl_time);
        }
    }
    const auto check = median(check_times);
    const auto curl = median(curl_times);
    fmt::print("update check (median of {}): {:.2f} ms\n", rounds, check);
    fmt::print("curl fetch   (median of {}): {:.2f} ms\n", rounds, curl);
    fmt::print("ratio check / curl: {:.2f}\n", check / curl);
    return 0;
}
