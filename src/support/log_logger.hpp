// The logger object: filter, colour and destination, fixed when it is built.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "support/log.hpp"
#include "support/log_colour.hpp"
#include "support/log_filter.hpp"

namespace korvessa::log {

// Receives each finished line (terminator included) as one piece.
using LineSink = std::function<void(std::string_view line)>;

struct LoggerInputs {
    std::string filter_text;
    ColourStyle style = ColourStyle::automatic;
    EnvironmentLookup environment;
    bool stderr_is_terminal = false;
    LineSink sink;
};

class Logger {
public:
    // Parses the filter and decides colour. Each fault of the filter text is
    // written to the sink at once as "warning: <fault>, ignoring it".
    explicit Logger(LoggerInputs inputs);

    Level max_level() const noexcept { return filter_.max_level(); }

    // The level checks, which come before the message is formatted.
    bool enabled(Level level, std::string_view target) const { return filter_.admits(level, target); }

    // Writes the record's line when the level checks and the message pattern admit it.
    void write(Level level, std::string_view target, std::string_view message,
               std::chrono::system_clock::time_point when) const;
    // The same for a record that has passed the level checks already.
    void write_enabled(Level level, std::string_view target, std::string_view message,
                       std::chrono::system_clock::time_point when) const;

private:
    Logger(ParsedFilter parsed, LoggerInputs& inputs);

    Filter filter_;
    bool colour_ = false;
    LineSink sink_;
};

// Writes each line with one write(2) to the descriptor; a line that cannot be
// written is dropped, and a closed pipe does not raise SIGPIPE.
LineSink descriptor_sink(int fd);

// The filter text for the filter variable's raw value: "info" when the variable
// is unset or not valid UTF-8, the value itself otherwise (empty included).
std::string filter_text_from_variable(const char* value);

// KORVESSA_LOG, KORVESSA_LOG_STYLE, the colour variables, whether fd 2 is a
// terminal, and fd 2 as the destination.
LoggerInputs logger_inputs_from_environment();

// Installs the logger for the whole process; fails when one is installed already.
std::expected<void, std::string> install_logger(LoggerInputs inputs);

}  // namespace korvessa::log
