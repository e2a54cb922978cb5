/*
 * Runs read_update_manifest over a table of JSON documents. Each one is either accepted, with its
 * version, platform keys and top-level URL checked, or refused with the reader's exact message.
 * The cases show that leading lower-case 'v's are stripped from the version while an upper-case
 * 'V' is refused. 'name' stands in for a missing 'version' but clashes with a present one, and
 * null fields count as absent. A top-level url and signature are required only when there is no
 * platforms object, yet a mistyped top-level field is refused even beside one. Every platform
 * entry needs an absolute url and a signature.
 */
#include "shell/updater/update_manifest.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kvshell {
namespace {

// One table row. error holds the expected message for a refused manifest. The later fields are
// compared only for accepted ones and default to no version text, no platform keys and no
// top-level URL.
struct ReaderCase {
    std::string name;
    std::string json;
    std::optional<std::string> error;  // the reader's message; none: accepted
    std::string version = "";          // of an accepted manifest
    std::vector<std::string> platform_keys = {};
    std::optional<std::string> url = std::nullopt;
};

// Names the case in test output.
void PrintTo(const ReaderCase& test, std::ostream* out) {
    *out << test.name;
}

class UpdateManifestReader : public ::testing::TestWithParam<ReaderCase> {};

// Refused cases stop after the message check, so version, keys and URL are only compared for
// accepted manifests.
TEST_P(UpdateManifestReader, AcceptsOrRejectsWithTheReadersMessage) {
    const auto& expected = GetParam();
    // The reader receives an already parsed JSON value, so a repeated key reaches it only once,
    // and the VersionTwiceLastWins case expects the later value.
    const auto manifest = read_update_manifest(nlohmann::json::parse(expected.json));
    if (expected.error) {
        // The streamed message is evaluated only when the assertion fails, that is when a manifest
        // did come back, so describe never receives an error result.
        ASSERT_FALSE(manifest.has_value()) << describe(*manifest);
        EXPECT_EQ(manifest.error(), *expected.error);
        return;
    }
    // Likewise, error() is read only when no manifest came back.
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    EXPECT_EQ(manifest->version.to_string(), expected.version);
    std::vector<std::string> keys;
    // platforms is optional. When it is absent or null the key list stays empty, which the
    // top-level-only cases expect.
    if (manifest->platforms) {
        for (const auto& [key, entry] : *manifest->platforms) {
            keys.push_back(key);
        }
    }
    // Keys are listed in the order the platforms map yields them. Each accepted case has at most
    // one key, so order is not tested.
    EXPECT_EQ(keys, expected.platform_keys);
    // This is the top-level URL only. It stays empty when URLs are given only inside platform
    // entries.
    EXPECT_EQ(manifest->url, expected.url);
}

// A valid platform entry, a top-level url and signature pair to splice into an object, and the URL
// the accepted top-level cases expect back.
const std::string entry = R"({"url":"https://d.example/a.exe","signature":"c2ln"})";
const std::string top_level = R"("url":"https://d.example/top.exe","signature":"c2ln")";
const std::string top_url = "https://d.example/top.exe";

// Test names come from each case's name field, so names must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateManifestReader,
    ::testing::Values(
        ReaderCase{"PlatformsOnly",
                   R"({"version":"4.2.0","platforms":{"windows-x86_64":)" + entry + "}}",
                   std::nullopt,
                   "4.2.0",
                   {"windows-x86_64"}},
        ReaderCase{
            "TopLevelOnly", "{\"version\":\"4.2.0\"," + top_level + "}", std::nullopt, "4.2.0", {}, top_url},
        ReaderCase{"LeadingLowerCaseVsRemoved",
                   "{\"version\":\"vv4.2.0\"," + top_level + "}",
                   std::nullopt,
                   "4.2.0",
                   {},
                   top_url},
        ReaderCase{"UpperCaseVRejected", "{\"version\":\"V4.2.0\"," + top_level + "}",
                   "unexpected character in major version number"},
        ReaderCase{"TwoPartVersionRejected", "{\"version\":\"4.2\"," + top_level + "}",
                   "unexpected end of input while parsing patch version number"},
        ReaderCase{
            "NameForVersion", "{\"name\":\"v4.2.0\"," + top_level + "}", std::nullopt, "4.2.0", {}, top_url},
        ReaderCase{"VersionAndName", "{\"version\":\"4.2.0\",\"name\":\"4.2.0\"," + top_level + "}",
                   "duplicate field `version`"},
        ReaderCase{"VersionTwiceLastWins",
                   "{\"version\":\"4.0.0\",\"version\":\"4.3.0\"," + top_level + "}",
                   std::nullopt,
                   "4.3.0",
                   {},
                   top_url},
        ReaderCase{"NoVersion", "{" + top_level + "}", "missing field `version`"},
        ReaderCase{"VersionNotAString", "{\"version\":4," + top_level + "}",
                   "invalid type: integer `4`, expected a string"},
        ReaderCase{"PubDateNotRfc3339",
                   "{\"version\":\"4.2.0\",\"pub_date\":\"yesterday\"," + top_level + "}",
                   "invalid value for `pub_date`: expected a year with 4 digits at position 0"},
        ReaderCase{"PubDateValid",
                   "{\"version\":\"4.2.0\",\"pub_date\":\"2025-01-31T08:00:00Z\"," + top_level + "}",
                   std::nullopt,
                   "4.2.0",
                   {},
                   top_url},
        ReaderCase{"NullFieldsAreAbsent",
                   R"({"version":"4.2.0","notes":null,"pub_date":null,"url":null,"signature":null,)"
                   R"("platforms":{"windows-x86_64":)" +
                       entry + "}}",
                   std::nullopt,
                   "4.2.0",
                   {"windows-x86_64"}},
        ReaderCase{"OtherKeysIgnored",
                   "{\"version\":\"4.2.0\",\"min_version\":\"1.0.0\",\"Version\":7," + top_level + "}",
                   std::nullopt,
                   "4.2.0",
                   {},
                   top_url},
        ReaderCase{"OnlyMsiEntryIsStillAManifest",
                   R"({"version":"4.2.0","platforms":{"windows-x86_64-msi":)" + entry + "}}",
                   std::nullopt,
                   "4.2.0",
                   {"windows-x86_64-msi"}},
        ReaderCase{"PlatformsBesideTopLevel",
                   R"({"version":"4.2.0","platforms":{"windows-x86_64":)" + entry + "}," + top_level + "}",
                   std::nullopt,
                   "4.2.0",
                   {"windows-x86_64"},
                   top_url},
        ReaderCase{"TopLevelMistypedBesidePlatforms",
                   R"({"version":"4.2.0","url":7,"platforms":{"windows-x86_64":)" + entry + "}}",
                   "invalid type: integer `7`, expected a string"},
        ReaderCase{"NoPlatformsNoUrl", R"({"version":"4.2.0"})",
                   "the `url` field was not set on the updater response"},
        ReaderCase{"NoPlatformsNoSignature", R"({"version":"4.2.0","url":"https://d.example/top.exe"})",
                   "the `signature` field was not set on the updater response"},
        ReaderCase{"NullPlatformsNeedTopLevel", R"({"version":"4.2.0","platforms":null,"signature":"x"})",
                   "the `url` field was not set on the updater response"},
        ReaderCase{"EveryEntryValidated",
                   R"({"version":"4.2.0","platforms":{"windows-x86_64":)" + entry +
                       R"(,"linux-x86_64":{"url":"https://d.example/a.AppImage"}}})",
                   "missing field `signature`"},
        ReaderCase{"EntryWithoutUrl",
                   R"({"version":"4.2.0","platforms":{"windows-x86_64":{"signature":"x"}}})",
                   "missing field `url`"},
        ReaderCase{"EntryUrlMistyped",
                   R"({"version":"4.2.0","platforms":{"windows-x86_64":{"url":true,"signature":"x"}}})",
                   "invalid type: boolean `true`, expected a string"},
        ReaderCase{"EntryUrlNotAbsolute",
                   R"({"version":"4.2.0","platforms":{"windows-x86_64":{"url":"/a.exe","signature":"x"}}})",
                   R"(invalid value: string "/a.exe", expected an absolute URL)"},
        ReaderCase{"NotAnObject", "[1,2]", "invalid type: sequence, expected struct UpdateManifest"}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace kvshell
