// Whether the logger colours its lines.
#pragma once

#include <optional>
#include <string_view>

#include "support/environment.hpp"

namespace korvessa::log {

enum class ColourStyle { automatic, always, never };

// The style variable's value: "always", "never", anything else (or unset) automatic.
ColourStyle colour_style_from_variable(std::optional<std::string_view> value);

using korvessa::EnvironmentLookup;

// Decided once at installation from the style, the colour variables of the
// environment and whether the standard error stream is a terminal.
bool decide_colour(ColourStyle style, const EnvironmentLookup& environment, bool stderr_is_terminal);

}  // namespace korvessa::log
