// The targets under which the shell's own records are logged.
#pragma once

#include <string_view>

#include "support/log.hpp"

namespace kvshell {

inline constexpr std::string_view shell_log_target = "kvshell";
inline constexpr std::string_view updater_log_target = "kvshell::updater";
// The web view's downloads: what the user must learn, in the program's language.
inline constexpr std::string_view downloads_log_target = "kvshell::downloads";

}  // namespace kvshell

// A record of the updater: KV_UPDATER_LOG(debug, "checking for updates {}", url).
#define KV_UPDATER_LOG(level, ...) \
    KV_LOG_TARGET(::korvessa::log::Level::level, ::kvshell::updater_log_target, __VA_ARGS__)
