/*
 * Builds the process logger from its inputs and writes admitted records to a line sink. The
 * constructor parses the filter text, decides colour and at once reports each filter fault through
 * the sink. After that, write runs the level check, then the message pattern, and only then
 * formats the line and hands it to the sink. The default sink writes to a descriptor with SIGPIPE
 * held back, and logger_inputs_from_environment gathers the filter text, style, terminal state and
 * standard error as the sink.
 */
#include "support/log_logger.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <utility>

#include <unistd.h>

#include <fmt/format.h>

#include "support/control_escape.hpp"
#include "support/log_format.hpp"
#include "support/utf8.hpp"

namespace korvessa::log {

namespace {

constexpr std::string_view filter_variable = "KORVESSA_LOG";
constexpr std::string_view style_variable = "KORVESSA_LOG_STYLE";
constexpr std::string_view default_filter_text = "info";

// Loops until every byte is out, since write may take only part of the line. EINTR retries, and
// any other error drops the rest of the line.
void write_whole(int fd, std::string_view line) {
    while (!line.empty()) {
        const ssize_t written = ::write(fd, line.data(), line.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        line.remove_prefix(static_cast<std::size_t>(written));
    }
}

// A reader that went away must not end the process: SIGPIPE is held back on
// this thread for the write, and one that the write raised is taken off again.
void write_without_sigpipe(int fd, std::string_view line) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t previous_mask;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous_mask);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already pending before the write did not come from it and is left alone;
    // only a newly raised one is taken off.
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

    write_whole(fd, line);

    if (!was_pending) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const timespec no_wait{};
            // With a zero timeout this removes the pending SIGPIPE without blocking, so it is not
            // delivered once the old mask is restored.
            sigtimedwait(&pipe_signal, nullptr, &no_wait);
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
}

}  // namespace

// The delegate takes `inputs` by reference: were it moved into a by-value
// parameter, that move could happen before the filter text is read.
Logger::Logger(LoggerInputs inputs) : Logger(parse_filter_text(inputs.filter_text), inputs) {}

// sink_ is set in the member initialisers, before the body runs, so the fault warnings below reach
// it.
Logger::Logger(ParsedFilter parsed, LoggerInputs& inputs)
    : filter_(std::move(parsed.filter)),
      colour_(decide_colour(inputs.style, inputs.environment, inputs.stderr_is_terminal)),
      sink_(std::move(inputs.sink)) {
    // A fault quotes the filter text, which comes from the environment.
    for (const auto& fault : parsed.faults) {
        sink_(fmt::format("warning: {}, ignoring it\n", escape_control_characters(fault)));
    }
}

void Logger::write(Level level, std::string_view target, std::string_view message,
                   std::chrono::system_clock::time_point when) const {
    if (enabled(level, target)) {
        write_enabled(level, target, message, when);
    }
}

void Logger::write_enabled(Level level, std::string_view target, std::string_view message,
                           std::chrono::system_clock::time_point when) const {
    // The pattern sees only the message, not the formatted line, and the line is formatted only
    // when the pattern admits it.
    if (filter_.admits_message(message)) {
        sink_(format_log_line(level, target, message, when, colour_));
    }
}

LineSink descriptor_sink(int fd) {
    // The descriptor is captured by value and is never closed here.
    return [fd](std::string_view line) { write_without_sigpipe(fd, line); };
}

std::string filter_text_from_variable(const char* value) {
    // An unset or non-UTF-8 value gives "info", but an empty value is kept, and a filter text with
    // no directives admits errors only.
    if (value == nullptr || !is_valid_utf8(value)) {
        return std::string(default_filter_text);
    }
    return value;
}

LoggerInputs logger_inputs_from_environment() {
    EnvironmentLookup environment = korvessa::process_environment;
    const char* filter = std::getenv(std::string(filter_variable).c_str());
    const auto style = environment(style_variable);
    // Designated initialisers are evaluated in order, so the style is read and converted before
    // environment is moved into the result.
    return LoggerInputs{
        .filter_text = filter_text_from_variable(filter),
        .style = colour_style_from_variable(style ? std::optional<std::string_view>(*style) : std::nullopt),
        .environment = std::move(environment),
        .stderr_is_terminal = ::isatty(STDERR_FILENO) == 1,
        .sink = descriptor_sink(STDERR_FILENO),
    };
}

}  // namespace korvessa::log
