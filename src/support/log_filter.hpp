// Which records the logger writes: per-target maximum levels and an optional
// pattern over the formatted message.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/log.hpp"

namespace re2 {
class RE2;
}  // namespace re2

namespace korvessa::log {

// "error", "WARN", "Off" …: a level name in any letter case.
std::optional<Level> parse_level_name(std::string_view text);

// One target (or every target when there is no name) and the most verbose level it admits.
struct Directive {
    std::optional<std::string> name;
    Level level = Level::error;

    friend bool operator==(const Directive&, const Directive&) = default;
};

class Filter {
public:
    // Sorts the directives by name length (stable); a nameless one counts as length 0.
    // The pattern, when there is one, is a compiled RE2 expression.
    Filter(std::vector<Directive> directives, std::shared_ptr<const re2::RE2> message_pattern);

    const std::vector<Directive>& directives() const noexcept { return directives_; }

    // The most verbose level of any directive.
    Level max_level() const noexcept { return max_level_; }

    // The level check alone: the most specific directive that covers the target decides;
    // a target that no directive covers is refused.
    bool admits(Level level, std::string_view target) const;

    // The pattern check on the formatted message (true when there is no pattern): the
    // pattern is searched for anywhere in it, in time linear in the message's length.
    bool admits_message(std::string_view message) const;

private:
    std::vector<Directive> directives_;
    std::shared_ptr<const re2::RE2> message_pattern_;
    Level max_level_ = Level::off;
};

struct ParsedFilter {
    Filter filter;
    // One text per fault; the faulty part was skipped.
    std::vector<std::string> faults;
};

// Reads a filter text: directives separated by ",", then optionally "/" and a
// regular expression in RE2's syntax (UTF-8). With no directive left, errors only are admitted.
ParsedFilter parse_filter_text(std::string_view text);

}  // namespace korvessa::log
