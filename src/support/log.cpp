#include "support/log.hpp"

#include <cstddef>
#include <new>

#include "support/log_logger.hpp"

namespace korvessa::log {

namespace {

constexpr std::string_view already_installed = "Builder::init should not be called after logger initialized";

// The process's one logger. It lives in static storage that is never torn down,
// because detached threads may still log while the process exits.
std::atomic<bool> install_claimed{false};
std::atomic<const Logger*> installed_logger{nullptr};
alignas(Logger) std::byte logger_storage[sizeof(Logger)];

}  // namespace

namespace detail {

bool enabled(Level level, std::string_view target) {
    const Logger* logger = installed_logger.load(std::memory_order_acquire);
    return logger != nullptr && logger->enabled(level, target);
}

void write_record(Level level, std::string_view target, std::string message) {
    const Logger* logger = installed_logger.load(std::memory_order_acquire);
    if (logger == nullptr) {
        return;
    }
    // emit_log_record has run the level checks before formatting the message.
    logger->write_enabled(level, target, message, std::chrono::system_clock::now());
}

}  // namespace detail

std::expected<void, std::string> install_logger(LoggerInputs inputs) {
    // Built first, so that the filter's warnings come out even when installing fails.
    Logger logger(std::move(inputs));
    if (install_claimed.exchange(true)) {
        return std::unexpected(std::string(already_installed));
    }
    const Logger* placed = new (logger_storage) Logger(std::move(logger));
    installed_logger.store(placed, std::memory_order_release);
    detail::global_max_level.store(placed->max_level(), std::memory_order_release);
    return {};
}

std::expected<void, std::string> install_logger_from_environment() {
    return install_logger(logger_inputs_from_environment());
}

}  // namespace korvessa::log
