// Whether the logger colours its lines.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvessa::log {

enum class ColourStyle { automatic, always, never };

// The style variable's value: "always", "never", anything else (or unset) automatic.
ColourStyle colour_style_from_variable(std::optional<std::string_view> value);

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
EnvironmentLookup process_environment();

// Decided once at installation from the style, the colour variables of the
// environment and whether the standard error stream is a terminal.
bool decide_colour(ColourStyle style, const EnvironmentLookup& environment, bool stderr_is_terminal);

}  // namespace korvessa::log
