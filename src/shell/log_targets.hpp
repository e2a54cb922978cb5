// The targets under which the shell's own records are logged.
#pragma once

#include <string_view>

namespace kvshell {

inline constexpr std::string_view shell_log_target = "kvshell";
inline constexpr std::string_view updater_log_target = "kvshell::updater";

}  // namespace kvshell
