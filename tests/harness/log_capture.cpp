/*
 * Parses log lines and captures standard error: StderrCapture points descriptor 2 at an unlinked
 * temporary file, and lines, log_lines and messages each filter the result of the one before.
 * install_test_logger sets the logger's variables once per process.
 */
#include "harness/log_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "support/log.hpp"

namespace korvessa::testing {

// E.g. "[T INFO  net] hi": close is the "] " after net, after_time the first space, head "INFO
// net", giving level "INFO", target "net", message "hi".
std::optional<LogLine> parse_log_line(const std::string& line) {
    // "[2026-01-01T00:00:00Z INFO  target] message"
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    const auto close = line.find("] ");
    const auto after_time = line.find(' ');
    // A first space after the bracket, as in "[x] a b", has no time field and is rejected.
    if (close == std::string::npos || after_time == std::string::npos || after_time > close) {
        return std::nullopt;
    }
    const std::string head = line.substr(after_time + 1, close - after_time - 1);
    const auto level_end = head.find(' ');
    if (level_end == std::string::npos) {
        return std::nullopt;
    }
    // Skips the padding after the level: in "INFO  net", level_end is 4 and the target starts at
    // 6.
    const auto target_start = head.find_first_not_of(' ', level_end);
    if (target_start == std::string::npos) {
        return std::nullopt;
    }
    return LogLine{head.substr(0, level_end), head.substr(target_start), line.substr(close + 2)};
}

void install_test_logger() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::setenv("KORVESSA_LOG", "info", 1);
        ::setenv("KORVESSA_LOG_STYLE", "never", 1);
        // A logger installed by another test of this process is fine as it is.
        (void)log::install_logger_from_environment();
    });
}

// Flushing first keeps text buffered before the capture out of the file. Unlinking leaves the file
// only on the descriptor, so it vanishes with it; saved_fd_ keeps the original stderr for the
// destructor.
StderrCapture::StderrCapture() {
    std::fflush(stderr);
    char path[] = "/tmp/korvessa-stderr-XXXXXX";
    file_fd_ = ::mkstemp(path);
    if (file_fd_ < 0) {
        throw std::runtime_error("cannot make a file for standard error");
    }
    ::unlink(path);
    saved_fd_ = ::dup(STDERR_FILENO);
    ::dup2(file_fd_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_fd_, STDERR_FILENO);
    ::close(saved_fd_);
    ::close(file_fd_);
}

// pread from offset 0 reads from the start without moving the offset that stderr writes share. A
// final newline adds no empty line; "a\n\nb" gives "a", "", "b".
std::vector<std::string> StderrCapture::lines() const {
    std::fflush(stderr);
    std::string text;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const auto got = ::pread(file_fd_, buffer, sizeof buffer, offset);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::vector<LogLine> StderrCapture::log_lines() const {
    std::vector<LogLine> result;
    for (const auto& line : lines()) {
        if (auto parsed = parse_log_line(line)) {
            result.push_back(std::move(*parsed));
        }
    }
    return result;
}

std::vector<std::string> StderrCapture::messages(const std::string& target) const {
    std::vector<std::string> result;
    for (auto& line : log_lines()) {
        if (line.target == target) {
            result.push_back(std::move(line.message));
        }
    }
    return result;
}

}  // namespace korvessa::testing
