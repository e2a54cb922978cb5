// The process-wide logger: one line per record on the standard error stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace korvessa::log {

enum class Level : std::uint8_t { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// Target of every record of the program's own code.
inline constexpr std::string_view program_target = "korvessa_desktop";

namespace detail {
// Written once while the logger is installed; read at every call site.
inline std::atomic<Level> global_max_level{Level::off};
// The installed logger's level checks for one target (false when none is installed).
bool enabled(Level level, std::string_view target);
void write_record(Level level, std::string_view target, std::string message);
}  // namespace detail

// The most verbose level any directive admits; `off` until a logger is installed.
inline Level max_level() noexcept {
    return detail::global_max_level.load(std::memory_order_relaxed);
}

// Whether a record of `record` level passes a `maximum` (off admits nothing).
constexpr bool level_passes(Level record, Level maximum) noexcept {
    return static_cast<std::uint8_t>(record) <= static_cast<std::uint8_t>(maximum);
}

inline bool passes_max_level(Level level) noexcept {
    return level_passes(level, max_level());
}

// Hands one record to the installed logger (dropped when none is installed or the
// filter refuses it). Call sites go through the KV_LOG macros, which compare the
// level first so that a refused record never formats its arguments.
template <class... Args>
void emit_log_record(Level level, std::string_view target, fmt::format_string<Args...> format,
                     Args&&... args) {
    if (!detail::enabled(level, target)) {
        return;
    }
    detail::write_record(level, target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace korvessa::log

#define KV_LOG_TARGET(level, target, ...)                                 \
    do {                                                                  \
        if (::korvessa::log::passes_max_level(level)) {                   \
            ::korvessa::log::emit_log_record(level, target, __VA_ARGS__); \
        }                                                                 \
    } while (false)

#define KV_LOG(level, ...) KV_LOG_TARGET(level, ::korvessa::log::program_target, __VA_ARGS__)
#define KV_ERROR(...) KV_LOG(::korvessa::log::Level::error, __VA_ARGS__)
#define KV_WARN(...) KV_LOG(::korvessa::log::Level::warn, __VA_ARGS__)
#define KV_INFO(...) KV_LOG(::korvessa::log::Level::info, __VA_ARGS__)
#define KV_DEBUG(...) KV_LOG(::korvessa::log::Level::debug, __VA_ARGS__)
#define KV_TRACE(...) KV_LOG(::korvessa::log::Level::trace, __VA_ARGS__)

namespace korvessa::log {

// Installs the process's logger from KORVESSA_LOG (filter, default "info") and
// KORVESSA_LOG_STYLE ("always", "never", otherwise automatic colour). Faults in
// the filter are reported as "warning: …, ignoring it" lines. Fails when a
// logger is installed already.
std::expected<void, std::string> install_logger_from_environment();

}  // namespace korvessa::log
