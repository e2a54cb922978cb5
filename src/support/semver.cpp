/*
 * Parses strict semantic version strings into SemVer, writes them back and orders them. parse
 * splits off build metadata at the first '+' and the pre-release at the first '-' of what remains.
 * It then reads the three numbers with parse_number and the identifier lists with
 * parse_identifiers. Ordering compares the numbers, then whether a pre-release is present, then
 * both identifier lists with compare_identifiers, with build metadata last.
 */
#include "support/semver.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "support/ascii.hpp"

namespace korvessa {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, is_ascii_digit);
}

bool is_identifier_char(char c) {
    return is_ascii_alnum(c) || c == '-';
}

// Checks run in order: empty, non-digit, leading zero, then from_chars. Because the digits are
// already checked, from_chars can fail here only when the value does not fit in 64 bits.
std::expected<std::uint64_t, std::string> parse_number(std::string_view part, std::string_view what) {
    if (part.empty()) {
        return std::unexpected(fmt::format("unexpected end of input while parsing {} version number", what));
    }
    if (!is_digits(part)) {
        return std::unexpected(fmt::format("unexpected character in {} version number", what));
    }
    if (part.size() > 1 && part.front() == '0') {
        return std::unexpected(fmt::format("invalid leading zero in {} version number", what));
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc{} || end != part.data() + part.size()) {
        return std::unexpected(fmt::format("value of {} version number exceeds u64::MAX", what));
    }
    return value;
}

// Splits on every '.', so "rc..1", "rc." and ".rc" each give an empty segment and fail.
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text,
                                                                       std::string_view what,
                                                                       bool numeric_no_leading_zero) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        const auto part =
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) {
            return std::unexpected(fmt::format("empty identifier segment in {}", what));
        }
        if (!std::ranges::all_of(part, is_identifier_char)) {
            return std::unexpected(fmt::format("unexpected character in {}", what));
        }
        // Only the pre-release passes true, so "01" is refused there, while build metadata may
        // hold "001".
        if (numeric_no_leading_zero && is_digits(part) && part.size() > 1 && part.front() == '0') {
            return std::unexpected(fmt::format("invalid leading zero in {} identifier", what));
        }
        parts.emplace_back(part);
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return parts;
}

// One identifier list against another: numeric parts as numbers and below
// alphanumeric ones, others by bytes, and a longer list above its prefix.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
    const auto shared = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < shared; ++i) {
        const bool a_num = is_digits(a[i]);
        const bool b_num = is_digits(b[i]);
        if (a_num && b_num) {
            // Leading zeros are trimmed so that build metadata such as "007" compares equal to
            // "7". An all-zero part trims to empty and still ranks below "1" by length.
            const auto a_trim = a[i].find_first_not_of('0');
            const auto b_trim = b[i].find_first_not_of('0');
            const std::string_view av =
                a_trim == std::string::npos ? "" : std::string_view(a[i]).substr(a_trim);
            const std::string_view bv =
                b_trim == std::string::npos ? "" : std::string_view(b[i]).substr(b_trim);
            // Comparing length before bytes orders digit strings of any length without converting
            // them: "10" beats "9" by length, and "12" beats "11" bytewise.
            if (auto c = av.size() <=> bv.size(); c != 0) {
                return c;
            }
            if (auto c = av.compare(bv) <=> 0; c != 0) {
                return c;
            }
            continue;
        }
        if (a_num != b_num) {
            return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        if (auto c = a[i].compare(b[i]) <=> 0; c != 0) {
            return c;
        }
    }
    // When all shared parts are equal, the shorter list ranks lower: ["rc"] is below ["rc","1"].
    return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& parts) {
    return fmt::format("{}", fmt::join(parts, "."));
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
    if (text.empty()) {
        return std::unexpected(std::string("empty string, expected a semver version"));
    }
    SemVer v;
    auto rest = text;
    // Build metadata is split off first, so a '-' inside it, as in "1.0.0+build-7", is not taken
    // as the start of a pre-release.
    const auto plus = rest.find('+');
    std::string_view build;
    if (plus != std::string_view::npos) {
        build = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
    }
    // The first '-' starts the pre-release and later dashes stay in it, so "1.0.0-a-b" has the
    // single identifier "a-b".
    const auto dash = rest.find('-');
    std::string_view pre;
    if (dash != std::string_view::npos) {
        pre = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
    }
    const auto dot1 = rest.find('.');
    if (dot1 == std::string_view::npos) {
        return std::unexpected(std::string("unexpected end of input while parsing minor version number"));
    }
    const auto dot2 = rest.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) {
        return std::unexpected(std::string("unexpected end of input while parsing patch version number"));
    }
    auto major = parse_number(rest.substr(0, dot1), "major");
    if (!major)
        return std::unexpected(major.error());
    auto minor = parse_number(rest.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
    if (!minor)
        return std::unexpected(minor.error());
    auto patch = parse_number(rest.substr(dot2 + 1), "patch");
    if (!patch)
        return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    // The test uses the dash position, not the text, so "1.0.0-" still reaches parse_identifiers
    // and is refused for its empty segment.
    if (dash != std::string_view::npos) {
        auto ids = parse_identifiers(pre, "pre-release", true);
        if (!ids)
            return std::unexpected(ids.error());
        v.pre_release = std::move(*ids);
    }
    if (plus != std::string_view::npos) {
        auto ids = parse_identifiers(build, "build metadata", false);
        if (!ids)
            return std::unexpected(ids.error());
        v.build_metadata = std::move(*ids);
    }
    return v;
}

std::string SemVer::to_string() const {
    auto text = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre_release.empty()) {
        text += "-" + join(pre_release);
    }
    if (!build_metadata.empty()) {
        text += "+" + join(build_metadata);
    }
    return text;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // A version with a pre-release ranks below the same version without one: 1.0.0-alpha is below
    // 1.0.0.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0)
        return c;
    return compare_identifiers(a.build_metadata, b.build_metadata);
}

}  // namespace korvessa
