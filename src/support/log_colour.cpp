/*
 * Turns the style variable into a ColourStyle and decides colour once: always and never are final,
 * while automatic defers to the environment rules.
 */
#include "support/log_colour.hpp"

#include <cstdlib>

namespace korvessa::log {

namespace {

bool set_and_not_empty(const std::optional<std::string>& value) {
    return value && !value->empty();
}

// The customary colour conventions of terminal programs, first rule that applies wins.
bool automatic_colour(const EnvironmentLookup& environment, bool stderr_is_terminal) {
    // NO_COLOR set to any non-empty value wins over every other variable, CLICOLOR_FORCE included.
    if (set_and_not_empty(environment("NO_COLOR"))) {
        return false;
    }
    if (set_and_not_empty(environment("CLICOLOR_FORCE"))) {
        return true;
    }
    const auto clicolor = environment("CLICOLOR");
    // Only the exact value "0" turns CLICOLOR off; an unset one compares unequal.
    if (clicolor == "0") {
        return false;
    }
    if (!stderr_is_terminal) {
        return false;
    }
    // A dumb terminal loses colour only when neither CLICOLOR nor CI is set.
    if (environment("TERM") == "dumb" && !clicolor && !environment("CI")) {
        return false;
    }
    return true;
}

}  // namespace

ColourStyle colour_style_from_variable(std::optional<std::string_view> value) {
    // Case counts: "Always" gives automatic.
    if (value == "always") {
        return ColourStyle::always;
    }
    if (value == "never") {
        return ColourStyle::never;
    }
    return ColourStyle::automatic;
}

bool decide_colour(ColourStyle style, const EnvironmentLookup& environment, bool stderr_is_terminal) {
    switch (style) {
        case ColourStyle::always:
            return true;
        case ColourStyle::never:
            return false;
        case ColourStyle::automatic:
            break;
    }
    return automatic_colour(environment, stderr_is_terminal);
}

}  // namespace korvessa::log
