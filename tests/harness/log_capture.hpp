// Captures the log lines the program writes to the standard error stream.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvessa::testing {

// One parsed log line: "[time LEVEL target] message".
struct LogLine {
    std::string level;  // "INFO", "WARN", …
    std::string target;
    std::string message;
    friend bool operator==(const LogLine&, const LogLine&) = default;
};

// Splits a log line up; nothing for other lines.
std::optional<LogLine> parse_log_line(const std::string& line);

// Installs the process's logger once, at level info without colour. Later calls
// (and a logger installed elsewhere first) leave it as it is.
void install_test_logger();

// Redirects file descriptor 2 to a private file for its lifetime, so that log
// lines (one write each) can be read back.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far, split at line ends.
    std::vector<std::string> lines() const;
    // The log lines among them, parsed; other lines are skipped.
    std::vector<LogLine> log_lines() const;
    // Messages of the log lines under `target`.
    std::vector<std::string> messages(const std::string& target = "korvessa_desktop") const;

private:
    int saved_fd_ = -1;
    int file_fd_ = -1;
};

}  // namespace korvessa::testing
