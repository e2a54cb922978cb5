// Versions as the manifest offers them, and their precedence: up to three
// versions, one a line.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"
#include "support/semver.hpp"

namespace {

using korvessa::SemVer;
using korvessa::fuzz::require;

std::strong_ordering reversed(std::strong_ordering order) {
    // Compares zero with the order, which swaps less and greater and leaves equal as it is.
    return 0 <=> order;
}

void check_reading(std::string_view text, const SemVer& version) {
    const auto written = version.to_string();
    // Parsing may accept only texts already in their written form, so every accepted spelling
    // round-trips byte for byte.
    require(written == text, "a version writes back exactly as it was read");
    const auto reread = SemVer::parse(written);
    require(reread && (*reread <=> version) == 0, "the written version reads back equal");
}

void check_pair(const SemVer& a, const SemVer& b) {
    const auto order = a <=> b;
    require((b <=> a) == reversed(order), "the order is antisymmetric");
    require((a == b) == (order == 0), "equality agrees with the order");
    if (order == 0) {
        // Only the number of pre-release and build identifiers must match here, not their
        // contents.
        require(a.major == b.major && a.minor == b.minor && a.patch == b.patch &&
                    a.pre_release.size() == b.pre_release.size() &&
                    a.build_metadata.size() == b.build_metadata.size(),
                "versions equal in order have the same numbers and as many identifiers");
    }
    if (a.major != b.major || a.minor != b.minor || a.patch != b.patch) {
        // The numbers compare left to right as integers, so 1.10.0 ranks above 1.9.5 because 10 >
        // 9.
        require(order == (std::array{a.major, a.minor, a.patch} <=> std::array{b.major, b.minor, b.patch}),
                "major, minor and patch decide first, as numbers");
    } else if (a.pre_release.empty() != b.pre_release.empty()) {
        // For example 1.0.0-alpha ranks below 1.0.0.
        require((order < 0) == b.pre_release.empty(), "a pre-release ranks below its release");
    }
}

void check_triple(const SemVer& a, const SemVer& b, const SemVer& c) {
    if (a <= b && b <= c) {
        require(a <= c, "the order is transitive");
    }
    if (a == b) {
        require((a <=> c) == (b <=> c), "equal versions rank alike against any other");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<SemVer> versions;
    // Up to three lines are read. Lines that fail to parse are dropped, and every ordered pair and
    // triple of the rest is checked, including one version paired with itself.
    for (const auto text : korvessa::fuzz::split_fields(korvessa::fuzz::as_text(data, size), 3)) {
        auto version = SemVer::parse(text);
        if (!version) {
            require(!version.error().empty(), "a rejection gives its reason");
            continue;
        }
        check_reading(text, *version);
        versions.push_back(std::move(*version));
    }
    for (const auto& a : versions) {
        require((a <=> a) == 0, "a version equals itself");
        for (const auto& b : versions) {
            check_pair(a, b);
            for (const auto& c : versions) {
                check_triple(a, b, c);
            }
        }
    }
    return 0;
}
