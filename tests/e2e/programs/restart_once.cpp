// Starts the program's shell and asks it to restart at set-up; the instance
// that the restart starts (it finds the marker file that the first one left)
// writes on its standard error what it was started with, and ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "desktop/program_shell.hpp"
#include "program_support/program_support.hpp"

namespace {

namespace fs = std::filesystem;

// The open descriptors, but the one that reads the listing.
std::string open_descriptors() {
    const auto listing = fs::path("/proc") / std::to_string(::getpid()) / "fd";
    std::string numbers;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == listing) {
            continue;
        }
        numbers += (numbers.empty() ? "" : " ") + entry.path().filename().string();
    }
    return numbers;
}

int report_start() {
    std::error_code error;
    const auto input = fs::read_symlink("/proc/self/fd/0", error);
    std::fputs(fmt::format("restarted instance: descriptors {}; standard input {}; own session {}\n",
                           open_descriptors(), input.string(), ::getsid(0) == ::getpid() ? "yes" : "no")
                   .c_str(),
               stderr);
    return 0;
}

}  // namespace

int main() {
    using namespace korvessa;
    const char* marker = std::getenv("KORVESSA_E2E_RESTART_MARKER");
    if (marker == nullptr) {
        return testing::test_program_fault;
    }
    if (fs::exists(marker)) {
        return report_start();
    }
    auto context = testing::start_test_program();
    if (!context) {
        return testing::test_program_fault;
    }
    auto builder = builder_with_program_plugins();
    builder.setup([marker = std::string(marker)](kvshell::App& app) -> kvshell::Status {
        std::ofstream(marker).put('\n');
        app.handle().restart();
        return {};
    });
    run_program_shell(std::move(builder), std::move(*context));
}
