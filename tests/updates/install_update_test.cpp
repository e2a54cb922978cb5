/*
 * Runs install_update against a local site that serves a signed 32868-byte payload and several
 * broken release offers, with a hand-off that records the installer launch and the exit code
 * instead of acting on them. The fixture redirects TMPDIR to a temporary folder, so the tests can
 * check where the package lands and whether anything was written at all. The first two tests cover
 * a full download, verification and hand-over, and a launch that fails. The parameterised cases
 * cover each earlier failure and check that it starts nothing, runs no cleanup and leaves the
 * folder empty.
 */
#include "updates/install_update.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/child_process.hpp"
#include "harness/log_capture.hpp"
#include "harness/minisign_signer.hpp"
#include "harness/outcome.hpp"
#include "harness/recording_shell.hpp"
#include "harness/run_blocking.hpp"
#include "harness/test_site.hpp"

namespace korvessa {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::LogLine;
using testing::MinisignSigner;
using testing::RecordingShell;
using testing::StderrCapture;
using testing::TemporaryFolder;
using testing::TestSite;

// 8 header bytes plus 16384 + 16384 + 100 - 8 filler bytes give 32868 bytes, exactly the three
// pieces served in SetUp. That is why the progress records read 16384, 32768 and finally 32868.
const std::string msi_payload =
    "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16384 + 16384 + 100 - 8, 'm');
const std::vector<std::string> download_records{"开始下载更新: v4.2.0", "已下载 16384 字节",
                                                "已下载 32768 字节", "已下载 32868 字节",
                                                "下载完成，开始安装"};

// Splices the values into the JSON without escaping, so none of them may contain a quote or a
// backslash.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
    return R"({"version":")" + version + R"(","platforms":{"windows-x86_64":{"url":")" + url +
           R"(","signature":")" + signature + R"("}}})";
}

class InstallUpdate : public ::testing::Test {
protected:
    // The proxy environment is cleared so requests go straight to the local site. SYSTEMROOT is
    // fixed so the msiexec path is predictable: with this value it becomes
    // C:\Windows/System32/msiexec.exe.
    void SetUp() override {
        testing::install_test_logger();
        testing::clear_proxy_environment();
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
        ::setenv("SYSTEMROOT", R"(C:\Windows)", 1);
        // The piece sizes must add up to the payload length.
        site.serve_in_pieces("/payload.msi", msi_payload, {16384, 16384, 100});
        site.serve("/garbage.bin", "not an installer", "application/octet-stream");
        // Gives the download step a 404 answer.
        site.server().Get("/missing.msi", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
        });
        site.start();
        // One signature serves /newer, /same and /missing. /tampered is signed with other_key,
        // whose public key is never configured. /garbage is signed correctly, so it passes
        // verification and fails only at installation.
        const auto signature = signer.sign_base64(msi_payload);
        offer("/newer.json", "4.2.0", "/payload.msi", signature);
        // The NoNewerVersion case expects 4.1.11 not to count as newer.
        offer("/same.json", "4.1.11", "/payload.msi", signature);
        offer("/tampered.json", "4.2.0", "/payload.msi", other_key.sign_base64(msi_payload));
        offer("/missing.json", "4.2.0", "/missing.msi", signature);
        offer("/garbage.json", "4.2.0", "/garbage.bin", signer.sign_base64("not an installer"));
    }

    // Removes the variables set in SetUp so they do not carry over to other tests.
    void TearDown() override {
        ::unsetenv("TMPDIR");
        ::unsetenv("SYSTEMROOT");
    }

    // Called after site.start(), so the payload URL is built from the running site's origin.
    void offer(const std::string& path, const std::string& version, const std::string& payload_path,
               const std::string& signature) {
        site.serve(path, manifest(version, site.origin() + payload_path, signature), "application/json");
    }

    std::shared_ptr<RecordingShell> shell_for(const std::string& manifest_path) const {
        kvshell::UpdaterSettings settings;
        settings.endpoints = {site.origin() + manifest_path};
        settings.pubkey = signer.public_key_base64();
        auto shell = RecordingShell::create();
        shell->set_updater_settings(std::move(settings));
        // The first argument is the program path. The expected LAUNCHAPPARGS value shows it is
        // dropped and that "a b", which holds a space, is quoted.
        shell->set_args({"/opt/korvessa-desktop/korvessa-desktop", "a b", "c"});
        return shell;
    }

    // start flattens the program and its arguments into started, and snapshots the shell's cleanup
    // count at launch time. That snapshot shows whether cleanup ran before the installer started.
    // end_process records the exit code instead of ending the test process.
    kvshell::Status run(const std::shared_ptr<RecordingShell>& shell) {
        const kvshell::InstallerHandOff hand_off{
            .start = [this, shell](const fs::path& program,
                                   const std::vector<std::string>& arguments) -> kvshell::Status {
                started.push_back(program.string());
                started.insert(started.end(), arguments.begin(), arguments.end());
                cleanups_at_start = shell->cleanups();
                if (start_failure) {
                    return kvshell::fail(*start_failure);
                }
                return {};
            },
            .end_process = [this](int code) { exit_codes.push_back(code); },
        };
        return testing::run_blocking(install_update(shell->handle(), hand_off));
    }

    // Any download leaves a folder under TMPDIR, so an empty folder means nothing was fetched to
    // disk.
    bool nothing_written() const { return fs::is_empty(temporary.path()); }

    MinisignSigner signer;
    MinisignSigner other_key;
    TemporaryFolder temporary{"korvessa-install-update-"};
    TestSite site{KORVESSA_TEST_HOST, 0};
    std::vector<std::string> started;
    // -1 means start was never called.
    int cleanups_at_start = -1;
    std::vector<int> exit_codes;
    std::optional<std::string> start_failure;  // the starter's error, when it is to fail
};

TEST_F(InstallUpdate, DownloadsVerifiesAndHandsOver) {
    const auto shell = shell_for("/newer.json");
    const StderrCapture capture;
    EXPECT_EQ(error_of(run(shell)), std::nullopt);
    EXPECT_EQ(capture.messages(), download_records);

    // The package sits in a single subfolder of TMPDIR, not at its top level.
    std::vector<fs::path> folders(fs::directory_iterator(temporary.path()), fs::directory_iterator());
    ASSERT_EQ(folders.size(), 1U);
    const auto package = folders[0] / "korvessa-desktop-4.2.0-installer.msi";
    EXPECT_EQ(testing::read_file(package), msi_payload);
    EXPECT_EQ(started, (std::vector<std::string>{R"(C:\Windows/System32/msiexec.exe)", "/i", package.string(),
                                                 "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
                                                 R"(LAUNCHAPPARGS="a b" c)"}));
    EXPECT_EQ(cleanups_at_start, 1);
    EXPECT_EQ(exit_codes, std::vector<int>{0});
    // The hand-off here did not end the process, so the program restarts itself.
    EXPECT_EQ(shell->restarts(), 1);
}

// The full seven-part command is still built and passed to start. The failure becomes the returned
// error, with exit code 1 and no restart.
TEST_F(InstallUpdate, AnInstallerThatCannotStartIsTheAnswerAndNoRestart) {
    const auto shell = shell_for("/newer.json");
    start_failure = "Permission denied";
    EXPECT_EQ(error_of(run(shell)), "failed to start installer: Permission denied");
    EXPECT_EQ(started.size(), 7U);
    EXPECT_EQ(exit_codes, std::vector<int>{1});
    EXPECT_EQ(shell->restarts(), 0);
}

struct FlowCase {
    std::string name;
    std::string manifest_path;  // empty: no endpoints configured
    // nullopt means the run is expected to succeed.
    std::optional<std::string> error;
    std::vector<LogLine> records;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const FlowCase& test, std::ostream* out) {
    *out << test.name;
}

// Builds an INFO record under the program's own target, the only target the flow test keeps.
LogLine info_record(std::string message) {
    return {"INFO", "korvessa_desktop", std::move(message)};
}

std::vector<LogLine> info_records(std::vector<std::string> messages) {
    std::vector<LogLine> lines;
    for (auto& message : messages) {
        lines.push_back(info_record(std::move(message)));
    }
    return lines;
}

class InstallUpdateFlow : public InstallUpdate, public ::testing::WithParamInterface<FlowCase> {};

// The capture sits in its own scope, so it is closed before the assertions run.
TEST_P(InstallUpdateFlow, EndsWithTheTextAndRecordsOfTheOutcome) {
    const auto& test = GetParam();
    const auto shell = shell_for(test.manifest_path);
    // shell_for("") would configure the bare origin as an endpoint, so the settings are replaced
    // with empty ones.
    if (test.manifest_path.empty()) {
        shell->set_updater_settings(kvshell::UpdaterSettings{});
    }
    std::vector<LogLine> records;
    std::optional<std::string> error;
    {
        const StderrCapture capture;
        error = error_of(run(shell));
        for (auto& line : capture.log_lines()) {
            // Keeps only the program's records and drops lines logged by the updater library.
            if (line.target == "korvessa_desktop") {
                records.push_back(std::move(line));
            }
        }
    }
    EXPECT_EQ(error, test.error);
    EXPECT_EQ(records, test.records);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(shell->cleanups(), 0);
    EXPECT_TRUE(nothing_written());
}

// /absent.json is never served, so the check itself fails. In InstallationFailed the 16 bytes are
// the length of "not an installer". In DownloadFailed the 404 stops the run after the start
// record.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, InstallUpdateFlow,
    ::testing::Values(FlowCase{"NotSetUp", "", "Updater does not have any endpoints set.", {}},
                      FlowCase{"CheckFailed",
                               "/absent.json",
                               "Could not fetch a valid release JSON from the remote",
                               {{"ERROR", "korvessa_desktop",
                                 "更新失败: Could not fetch a valid release JSON from the remote"}}},
                      FlowCase{"NoNewerVersion", "/same.json", std::nullopt, {info_record("没有可用的更新")}},
                      FlowCase{"DownloadFailed",
                               "/missing.json",
                               "`Download request failed with status: 404 Not Found`",
                               {info_record("开始下载更新: v4.2.0")}},
                      FlowCase{"SignatureFailed", "/tampered.json",
                               "The signature was created with a different key than the one provided",
                               info_records(download_records)},
                      FlowCase{
                          "InstallationFailed", "/garbage.json", "invalid updater binary format",
                          info_records({"开始下载更新: v4.2.0", "已下载 16 字节", "下载完成，开始安装"})}),
    [](const auto& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace korvessa
