// Semantic Versioning 2.0.0: parsing, writing and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korvessa {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;     // dot-separated identifiers
    std::vector<std::string> build_metadata;  // dot-separated identifiers

    // Strict form: MAJOR.MINOR.PATCH[-PRE][+BUILD], no leading zeros in numbers.
    static std::expected<SemVer, std::string> parse(std::string_view text);

    std::string to_string() const;

    // Precedence of the standard, then build metadata compared the same way as a
    // final tie-break (so 4.1.11+build.1 ranks above 4.1.11).
    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    // Agrees with the ordering, so that versions equal in order compare equal.
    friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

}  // namespace korvessa
