// The logger's filter text, as the KORVESSA_LOG variable gives it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "support/log_filter.hpp"

namespace {

namespace log = korvessa::log;
using korvessa::fuzz::require;

// Every level except off, used to probe admission at each verbosity.
constexpr log::Level all_levels[] = {log::Level::error, log::Level::warn, log::Level::info, log::Level::debug,
                                     log::Level::trace};

// An unnamed, global directive counts as length 0, so it sorts before every named one.
std::size_t name_length(const log::Directive& directive) {
    return directive.name ? directive.name->size() : 0;
}

std::string_view level_name(log::Level level) {
    // Indexed by the enum's numeric value, with "off" at 0.
    constexpr std::string_view names[] = {"off", "error", "warn", "info", "debug", "trace"};
    return names[static_cast<std::size_t>(level)];
}

// The directives written out again as a filter text.
std::string written(const std::vector<log::Directive>& directives) {
    // Joins directives with commas as "name=level" or a bare level, e.g. {none, warn} and
    // {"kvshell", debug} give "warn,kvshell=debug".
    std::string text;
    for (const auto& directive : directives) {
        if (!text.empty()) {
            text += ',';
        }
        if (directive.name) {
            text += *directive.name + "=";
        }
        text += level_name(directive.level);
    }
    return text;
}

void check_directives(const log::Filter& filter) {
    const auto& directives = filter.directives();
    require(!directives.empty(), "a filter always has a directive");
    // Sorting by ascending name length puts the longest name last, which check_admission relies on
    // through back().
    require(std::ranges::is_sorted(directives, {}, name_length), "directives stand sorted by name length");
    const auto most_verbose = std::ranges::max(directives, {}, &log::Directive::level).level;
    require(filter.max_level() == most_verbose, "the global maximum is the most verbose directive");

    // Writing the directives out and parsing them again must give no faults and the same
    // directives.
    const auto rewritten = log::parse_filter_text(written(directives));
    require(rewritten.faults.empty() && rewritten.filter.directives() == directives,
            "the directives written out read back the same");
}

void check_admission(const log::Filter& filter) {
    // back() assumes at least one directive, which check_directives has already required, as it
    // runs first.
    const auto& longest = filter.directives().back();
    // Probes the program target, a nested target, the empty target, and a child of the longest
    // name.
    const std::string targets[] = {std::string(log::program_target), "kvshell::updater", "",
                                   longest.name.value_or("") + "::x"};
    for (const auto level : all_levels) {
        for (const auto& target : targets) {
            // Whatever target admits a level, that level must also pass the filter's global
            // maximum.
            if (filter.admits(level, target)) {
                require(log::level_passes(level, filter.max_level()),
                        "nothing passes beyond the global maximum");
            }
        }
        // The longest name covers its own target before any shorter one is asked.
        if (longest.name) {
            require(filter.admits(level, *longest.name) == log::level_passes(level, longest.level),
                    "the most specific directive decides");
        }
    }
}

// The pattern runs on the input itself and on long messages made of it, as a
// manifest field can make them: in linear time and without recursion, whatever
// the pattern.
void check_message_pattern(std::string_view text, const log::Filter& filter) {
    std::string long_message;
    // Repeats the input, or "a" when it is empty so the loop can end, up to at least 64 KiB.
    while (long_message.size() < 64 * 1024) {
        long_message.append(text.empty() ? std::string_view("a") : text);
    }
    const std::string messages[] = {std::string(text), long_message, std::string(100 * 1024, 'a')};
    for (const auto& message : messages) {
        const bool admitted = filter.admits_message(message);
        // A text without '/' carries no message pattern, so every message must be admitted.
        if (text.find('/') == std::string_view::npos) {
            require(admitted, "without a pattern every message is admitted");
        }
    }
}

void check_faults(std::string_view text, const log::ParsedFilter& parsed) {
    for (const auto& fault : parsed.faults) {
        require(fault.starts_with("invalid logging spec '") || fault.starts_with("invalid regex filter - "),
                "every fault is named as such");
    }
    // With two or more '/' the whole text must be refused: exactly one fault, and the filter falls
    // back to one global error directive.
    if (std::ranges::count(text, '/') > 1) {
        require(
            parsed.faults.size() == 1 &&
                parsed.filter.directives() == std::vector<log::Directive>{{std::nullopt, log::Level::error}},
            "a text with two '/' is refused whole");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = korvessa::fuzz::as_text(data, size);
    // The checks run in this order because check_admission reads directives().back(), and
    // check_directives has already made sure the list is not empty.
    const auto parsed = log::parse_filter_text(text);
    check_directives(parsed.filter);
    check_admission(parsed.filter);
    check_message_pattern(text, parsed.filter);
    check_faults(text, parsed);
    return 0;
}
