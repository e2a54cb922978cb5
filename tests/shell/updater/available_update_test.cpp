/*
 * Checks choose_update, which takes a read manifest with its raw JSON and an updater running
 * 4.1.11 on windows x86_64. It yields an error, no update, or an offered update with a download
 * URL and signature. Each case builds a manifest string from entry(). The cases show that the
 * installer-specific platform key is tried before the generic one, and that a missing platform
 * entry fails even when the version is not newer. They also show that top-level url and signature
 * are used only when no platforms entry is found, and that build metadata counts as newer while a
 * prerelease of 4.1.11 does not.
 */
#include "shell/updater/available_update.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace kvshell {
namespace {

// Passing std::nullopt as installer_kind leaves only the generic "windows-x86_64" key to look up,
// as the WithoutInstallerKindOnlyTheGenericKey case expects.
kvshell::Updater running_4_1_11(std::optional<std::string> installer_kind = "nsis") {
    kvshell::Updater updater;
    updater.endpoints = {"https://h.example/latest.json"};
    updater.current_version = *korvessa::SemVer::parse("4.1.11");
    updater.package_name = "korvessa-desktop";
    updater.target = "windows";
    updater.arch = "x86_64";
    updater.installer_kind = std::move(installer_kind);
    updater.pubkey = "key";
    return updater;
}

std::string entry(const std::string& name) {
    return R"({"url":"https://d.example/)" + name + R"(","signature":"sig-)" + name + R"("})";
}

struct ChoiceCase {
    std::string name;
    std::string manifest;
    std::optional<std::string> installer_kind;
    // An offered update's download URL and signature, or an error, or neither (no update).
    std::optional<std::string> url;
    std::optional<std::string> signature;
    std::optional<std::string> error;
};

// Names the case in test output.
void PrintTo(const ChoiceCase& test, std::ostream* out) {
    *out << test.name;
}

class ChooseUpdate : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseUpdate, DecidesFromVersionAndPlatformEntry) {
    const auto& expected = GetParam();
    // The raw JSON is parsed once and handed both to read_update_manifest and, alongside the read
    // manifest, to choose_update.
    const auto raw = nlohmann::json::parse(expected.manifest);
    auto manifest = read_update_manifest(raw);
    // Every case's manifest must read; only choose_update may fail.
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    const auto updater = running_4_1_11(expected.installer_kind);
    const auto choice = choose_update(updater, std::move(*manifest), raw);
    if (expected.error) {
        ASSERT_FALSE(choice.has_value());
        EXPECT_EQ(choice.error(), *expected.error);
        return;
    }
    ASSERT_TRUE(choice.has_value()) << choice.error();
    // choice is a result holding an optional: the outer part says whether choosing failed, the
    // inner one whether an update is offered, and the inner presence must match whether the case
    // expects a URL.
    ASSERT_EQ(choice->has_value(), expected.url.has_value());
    if (*choice) {
        EXPECT_EQ((*choice)->download_url, *expected.url);
        EXPECT_EQ((*choice)->signature, *expected.signature);
    }
}

// The two keys carry different files, so the a.exe expected from InstallerEntryFirst shows that
// the installer-specific key is preferred.
const std::string both_entries =
    "{\"windows-x86_64-nsis\":" + entry("a.exe") + ",\"windows-x86_64\":" + entry("b.exe") + "}";
const std::string generic_only = "{\"windows-x86_64\":" + entry("b.exe") + "}";
const std::string msi_only = "{\"windows-x86_64-msi\":" + entry("c.msi") + "}";
// The error lists the keys tried, installer-specific first; without an installer kind only the
// generic key appears in it.
const std::string fallback_error =
    R"(None of the fallback platforms `["windows-x86_64-nsis", "windows-x86_64"]` were found in the response `platforms` object)";

// Both helpers serve only the generic b.exe entry, so the outcome turns on the version alone:
// newer gives b.exe, not newer gives neither URL nor error.
ChoiceCase newer_with_generic_entry(const std::string& name, const std::string& version) {
    return {name,        R"({"version":")" + version + R"(","platforms":)" + generic_only + "}",
            "nsis",      "https://d.example/b.exe",
            "sig-b.exe", std::nullopt};
}
ChoiceCase not_newer(const std::string& name, const std::string& version) {
    return {name,         R"({"version":")" + version + R"(","platforms":)" + generic_only + "}",
            "nsis",       std::nullopt,
            std::nullopt, std::nullopt};
}

// Cases are named by their name field through the last argument, as PrintTo does in failure
// output.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseUpdate,
    ::testing::Values(
        ChoiceCase{"InstallerEntryFirst", R"({"version":"4.2.0","platforms":)" + both_entries + "}", "nsis",
                   "https://d.example/a.exe", "sig-a.exe", std::nullopt},
        newer_with_generic_entry("GenericEntrySecond", "4.2.0"),
        ChoiceCase{"OnlyAnotherInstallerKind", R"({"version":"4.2.0","platforms":)" + msi_only + "}", "nsis",
                   std::nullopt, std::nullopt, fallback_error},
        ChoiceCase{"NoEntryFailsAlsoWhenNotNewer", R"({"version":"4.1.11","platforms":)" + msi_only + "}",
                   "nsis", std::nullopt, std::nullopt, fallback_error},
        ChoiceCase{
            "WithoutInstallerKindOnlyTheGenericKey",
            "{\"version\":\"4.2.0\",\"platforms\":{\"windows-x86_64-nsis\":" + entry("a.exe") + "}}",
            std::nullopt, std::nullopt, std::nullopt,
            R"(None of the fallback platforms `["windows-x86_64"]` were found in the response `platforms` object)"},
        ChoiceCase{"TopLevelServesEveryPlatform",
                   R"({"version":"4.2.0","url":"https://d.example/top.exe","signature":"sig-top"})", "nsis",
                   "https://d.example/top.exe", "sig-top", std::nullopt},
        ChoiceCase{
            "PlatformsWinOverTopLevel",
            R"({"version":"4.2.0","url":"https://d.example/top.exe","signature":"sig-top","platforms":)" +
                generic_only + "}",
            "nsis", "https://d.example/b.exe", "sig-b.exe", std::nullopt},
        not_newer("SameVersion", "4.1.11"), not_newer("SameVersionWithV", "v4.1.11"),
        not_newer("PreReleaseOfTheRunningVersion", "4.1.11-rc.1"), not_newer("Older", "4.0.99"),
        newer_with_generic_entry("NextPatch", "4.1.12"),
        newer_with_generic_entry("BuildMetadata", "4.1.11+build.1"),
        newer_with_generic_entry("NumericBuildMetadata", "4.1.11+1")),
    [](const auto& test) { return test.param.name; });

// The leading "v" of "v4.2.0" is gone when the version prints back, notes and pub_date are copied
// as read, the raw JSON is kept whole, and the updater's settings travel with the offered update.
TEST(ChooseUpdate, OffersTheManifestsFactsAndTheUpdatersSettings) {
    const auto raw = nlohmann::json::parse(
        R"({"version":"v4.2.0","notes":"Fixes","pub_date":"2025-01-31T08:00:00Z","platforms":)" +
        generic_only + "}");
    auto manifest = read_update_manifest(raw);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    const auto choice = choose_update(running_4_1_11(), std::move(*manifest), raw);
    ASSERT_TRUE(choice.has_value()) << choice.error();
    ASSERT_TRUE(choice->has_value());
    const auto& update = **choice;
    EXPECT_EQ(update.version.to_string(), "4.2.0");
    EXPECT_EQ(update.notes, "Fixes");
    EXPECT_EQ(update.pub_date, "2025-01-31T08:00:00Z");
    EXPECT_EQ(update.raw_manifest, raw);
    EXPECT_EQ(update.updater.package_name, "korvessa-desktop");
    EXPECT_EQ(update.updater.pubkey, "key");
}

}  // namespace
}  // namespace kvshell
