/*
 * Turns filter text of the form "directives/pattern" into a Filter, collecting each fault as a
 * text instead of failing. The directives are split on commas and parsed one by one; the pattern
 * after the slash is compiled with RE2. The Filter sorts directives by name length so admits can
 * try the longest first, and admits_message applies the pattern to a formatted message. A list
 * that yields no directive becomes a single unnamed error directive.
 */
#include "support/log_filter.hpp"
#include "support/ascii.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <functional>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

namespace korvessa::log {

namespace {

constexpr std::array<std::pair<std::string_view, Level>, 6> level_names{{
    {"off", Level::off},
    {"error", Level::error},
    {"warn", Level::warn},
    {"info", Level::info},
    {"debug", Level::debug},
    {"trace", Level::trace},
}};

std::string invalid_spec(std::string_view piece) {
    return fmt::format("invalid logging spec '{}'", piece);
}

// One non-empty piece of the directive list: a level, a target, or "target=level".
std::expected<Directive, std::string> parse_directive(std::string_view piece) {
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos) {
        if (auto level = parse_level_name(piece)) {
            return Directive{std::nullopt, *level};
        }
        // A bare word that is no level name is a target admitted at every level; since level names
        // match in any case, a target called "info" cannot be named bare.
        return Directive{std::string(piece), Level::trace};
    }
    const std::string_view name = piece.substr(0, equals);
    const std::string_view level_text = piece.substr(equals + 1);
    // A second "=" in the level part, as in "a=b=c", is a fault.
    if (level_text.find('=') != std::string_view::npos) {
        return std::unexpected(invalid_spec(piece));
    }
    if (level_text.empty()) {
        return Directive{std::string(name), Level::trace};
    }
    if (auto level = parse_level_name(level_text)) {
        return Directive{std::string(name), *level};
    }
    return std::unexpected(invalid_spec(piece));
}

void parse_directive_list(std::string_view list, std::vector<Directive>& directives,
                          std::vector<std::string>& faults) {
    while (true) {
        const auto comma = list.find(',');
        // Pieces are trimmed of ASCII blanks and empty ones skipped, so "net, ,ui," yields two
        // directives.
        const std::string_view piece = ascii_trim(list.substr(0, comma));
        if (!piece.empty()) {
            if (auto directive = parse_directive(piece)) {
                directives.push_back(std::move(*directive));
            } else {
                faults.push_back(std::move(directive.error()));
            }
        }
        if (comma == std::string_view::npos) {
            return;
        }
        list.remove_prefix(comma + 1);
    }
}

// RE2 rather than std::regex: std::regex recurses once per character of the
// message, so a long message overflows the stack; RE2 needs neither recursion nor
// backtracking.
std::shared_ptr<const re2::RE2> compile_pattern(std::string_view pattern, std::vector<std::string>& faults) {
    re2::RE2::Options options;
    // A bad pattern is reported as a warning line of our own, not by RE2's logging.
    options.set_log_errors(false);
    auto compiled =
        std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (!compiled->ok()) {
        faults.push_back(fmt::format("invalid regex filter - {}", compiled->error()));
        // A null pattern makes admits_message accept every message.
        return nullptr;
    }
    return compiled;
}

std::size_t name_length(const Directive& directive) {
    // An unnamed directive counts as length 0, sorting first and so being tried last, as the
    // fallback.
    return directive.name ? directive.name->size() : 0;
}

}  // namespace

std::optional<Level> parse_level_name(std::string_view text) {
    for (const auto& [name, level] : level_names) {
        if (equal_ignoring_ascii_case(text, name)) {
            return level;
        }
    }
    return std::nullopt;
}

Filter::Filter(std::vector<Directive> directives, std::shared_ptr<const re2::RE2> message_pattern)
    : directives_(std::move(directives)), message_pattern_(std::move(message_pattern)) {
    // stable_sort keeps input order among equal lengths; with reverse iteration the later of
    // "net=warn,net=debug" wins.
    std::ranges::stable_sort(directives_, std::less<>{}, name_length);
    for (const auto& directive : directives_) {
        max_level_ = std::max(max_level_, directive.level);
    }
}

bool Filter::admits(Level level, std::string_view target) const {
    // Longest name first: the most specific directive wins.
    for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
        // A name matches any target it prefixes, so "net" also covers "network". With
        // "warn,net=debug", a debug record for "net::http" passes via net, while one for "ui"
        // meets warn and is refused.
        if (!it->name || target.starts_with(*it->name)) {
            return level_passes(level, it->level);
        }
    }
    // Reached only when every directive is named and none prefixes the target.
    return false;
}

bool Filter::admits_message(std::string_view message) const {
    // PartialMatch finds the pattern anywhere in the message, not only as a whole.
    return !message_pattern_ ||
           re2::RE2::PartialMatch(re2::StringPiece(message.data(), message.size()), *message_pattern_);
}

ParsedFilter parse_filter_text(std::string_view text) {
    std::vector<Directive> directives;
    std::shared_ptr<const re2::RE2> pattern;
    std::vector<std::string> faults;

    const auto slash = text.find('/');
    if (slash != std::string_view::npos && text.find('/', slash + 1) != std::string_view::npos) {
        // A second slash rejects the whole text, leaving the error-only default.
        faults.push_back(fmt::format("invalid logging spec '{}' (too many '/'s)", text));
    } else {
        parse_directive_list(text.substr(0, slash), directives, faults);
        if (slash != std::string_view::npos) {
            pattern = compile_pattern(text.substr(slash + 1), faults);
        }
    }
    if (directives.empty()) {
        // Also covers "" and "/pattern", which keep their pattern with this default.
        directives.push_back(Directive{std::nullopt, Level::error});
    }
    return ParsedFilter{Filter(std::move(directives), std::move(pattern)), std::move(faults)};
}

}  // namespace korvessa::log
