/*
 * Checks that make_updater and get_updater gather, from a RecordingShell's updater settings and
 * arguments and from the executable's path, what an update check and an install use. The
 * executable's parent directory becomes the extract path, and on_before_exit triggers the shell's
 * cleanup. Failures come in a fixed order: missing endpoints first, then an executable path that
 * could not be read, then one without a usable parent directory. A shell whose settings were never
 * set reports the updater plug-in as not registered.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "harness/recording_shell.hpp"
#include "shell/updater/updater.hpp"

namespace kvshell {
namespace {

using korvessa::testing::RecordingShell;

// Settings that fill every field the updater copies through, so each can be checked against its
// source. Only the endpoints vary between tests.
UpdaterSettings settings_with(std::vector<std::string> endpoints) {
    UpdaterSettings settings;
    settings.endpoints = std::move(endpoints);
    settings.pubkey = "cHVibGljIGtleQ==";
    settings.install_mode = "quiet";
    settings.installer_args = {"/D=C:\\Korvessa"};
    return settings;
}

TEST(GetUpdater, CarriesWhatTheCheckAndTheInstallationNeed) {
    auto shell = RecordingShell::create();
    shell->set_updater_settings(
        settings_with({"https://a.example/latest.json", "https://b.example/latest.json"}));
    // The arguments come back unchanged, program path included.
    shell->set_args({"/opt/korvessa/korvessa-desktop", "--flag"});
    const auto updater =
        make_updater(shell->handle(), std::filesystem::path("/opt/korvessa/korvessa-desktop"));
    ASSERT_TRUE(updater.has_value()) << updater.error();

    EXPECT_EQ(updater->endpoints,
              (std::vector<std::string>{"https://a.example/latest.json", "https://b.example/latest.json"}));
    // Version, target, arch and installer kind are expected as shown although the path given is
    // Unix-style, so they are not taken from the executable path.
    EXPECT_EQ(updater->current_version.to_string(), "4.1.11");
    EXPECT_EQ(updater->package_name, "korvessa-desktop");
    EXPECT_EQ(updater->target, "windows");
    EXPECT_EQ(updater->arch, "x86_64");
    EXPECT_EQ(updater->installer_kind, "nsis");
    EXPECT_TRUE(updater->headers.empty());
    EXPECT_EQ(updater->pubkey, "cHVibGljIGtleQ==");
    EXPECT_EQ(updater->install_mode, "quiet");
    EXPECT_EQ(updater->installer_args, (std::vector<std::string>{"/D=C:\\Korvessa"}));
    EXPECT_EQ(updater->args, (std::vector<std::string>{"/opt/korvessa/korvessa-desktop", "--flag"}));
    // The extract path is the directory that holds the executable.
    EXPECT_EQ(updater->extract_path, std::filesystem::path("/opt/korvessa"));
    // Candidate platform keys run from most specific to least, matching platform_candidates in the
    // URL tests.
    EXPECT_EQ(updater->platform_candidates(),
              (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));

    // The hook must exist and must not have run while the updater was built: cleanups stays at
    // zero until the hook is called, and one call makes it one.
    ASSERT_TRUE(updater->on_before_exit);
    EXPECT_EQ(shell->cleanups(), 0);
    updater->on_before_exit();
    EXPECT_EQ(shell->cleanups(), 1);
}

TEST(GetUpdater, ReadsTheRunningProgramsOwnPath) {
    auto shell = RecordingShell::create();
    shell->set_updater_settings(settings_with({"https://a.example/latest.json"}));
    const auto updater = get_updater(shell->handle());
    ASSERT_TRUE(updater.has_value()) << updater.error();
    // get_updater resolves the executable through /proc/self/exe, so this expectation holds only
    // where that link exists, as on Linux.
    EXPECT_EQ(updater->extract_path, std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

struct FailureCase {
    std::string name;
    std::vector<std::string> endpoints;
    // Either a path or the error from reading it. An error is returned as the updater's own
    // message.
    Result<std::filesystem::path> executable;
    std::string error;
};

// Names the case in test output.
void PrintTo(const FailureCase& test, std::ostream* out) {
    *out << test.name;
}

class GetUpdaterFails : public ::testing::TestWithParam<FailureCase> {};

TEST_P(GetUpdaterFails, WithItsText) {
    auto shell = RecordingShell::create();
    shell->set_updater_settings(settings_with(GetParam().endpoints));
    const auto updater = make_updater(shell->handle(), GetParam().executable);
    ASSERT_FALSE(updater.has_value());
    EXPECT_EQ(updater.error(), GetParam().error);
}

// One valid endpoint, so that the failure cases after the first get past the endpoint check.
const std::vector<std::string> one_endpoint{"https://a.example/latest.json"};

INSTANTIATE_TEST_SUITE_P(
    Cases, GetUpdaterFails,
    ::testing::Values(
        // The endpoints are looked at before the executable.
        FailureCase{
            "NoEndpoints", {}, fail("No such file or directory"), "Updater does not have any endpoints set."},
        FailureCase{"UnreadableExecutable", one_endpoint, fail("No such file or directory"),
                    "No such file or directory"},
        FailureCase{"RootAsExecutable", one_endpoint, std::filesystem::path("/"),
                    "Failed to determine updater package extract path."},
        FailureCase{"BareName", one_endpoint, std::filesystem::path("korvessa-desktop"),
                    "Failed to determine updater package extract path."}),
    [](const auto& test) { return test.param.name; });

// Without set_updater_settings, get_updater fails before any endpoint or path check.
TEST(GetUpdater, FailsWithoutTheUpdaterPlugIn) {
    auto shell = RecordingShell::create();
    const auto updater = get_updater(shell->handle());
    ASSERT_FALSE(updater.has_value());
    EXPECT_EQ(updater.error(), "The updater plug-in is not registered.");
}

}  // namespace
}  // namespace kvshell
