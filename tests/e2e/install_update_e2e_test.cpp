// The page command install_update in the real program built to let the site
// call the program's commands: the site offers 4.2.0 as an MSI package, the
// program downloads and verifies it, leaves the tray and hands over to a
// recording stand-in for msiexec under SYSTEMROOT, then ends.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness/child_process.hpp"
#include "harness/desktop_session.hpp"
#include "harness/log_capture.hpp"
#include "harness/minisign_signer.hpp"
#include "harness/poll.hpp"
#include "harness/program_process.hpp"
#include "harness/program_texts.hpp"
#include "harness/test_pages.hpp"
#include "harness/test_site.hpp"
#include "harness/x_windows.hpp"
#include "harness/zip_archive.hpp"

namespace korvessa::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const std::string& manifest_path = program_text::manifest_path;
const std::string report_marker = "CONSOLE LOG KORVESSA REPORT ";
// The payload is the 8 bytes written here followed by 16384 + 16384 + 100 - 8 filler bytes, so it
// totals 32868 bytes. In start() this exact string is served in pieces of 16384, 16384 and 100
// bytes, which gives the progress counts in download_records.
const std::string payload = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16384 + 16384 + 100 - 8, '\x5A');
// These are the records expected from one full download of the payload, in order. The three
// progress figures are running totals of the served pieces: 16384, then 16384 + 16384 = 32768,
// then 32768 + 100 = 32868.
const std::vector<std::string> download_records{"开始下载更新: v4.2.0", "已下载 16384 字节",
                                                "已下载 32768 字节", "已下载 32868 字节",
                                                "下载完成，开始安装"};

// Records its arguments (one a line), where its standard streams lead and
// whether it leads a session of its own; the arguments file comes last.
std::string stand_in_script(const fs::path& record) {
    // The arguments go to a .tmp file and are renamed to .args last, so once .args exists,
    // .streams and .session are already written. The test polls only for .args and then reads the
    // other two files directly. Field 6 of /proc/$$/stat is the session id, and it equals the
    // shell's own pid only when the shell leads its session. The script body is a fmt format
    // string, so any brace other than {0} would be read as a replacement field.
    return fmt::format(R"sh(#!/bin/sh
streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)
printf '%s\n' "$streams" > '{0}.streams'
if [ "$(cut -d' ' -f6 /proc/$$/stat)" = "$$" ]; then echo leader; else echo member; fi > '{0}.session'
for argument in "$@"; do printf '%s\n' "$argument"; done > '{0}.tmp'
mv '{0}.tmp' '{0}.args'
)sh",
                       record.string());
}

// std::getline splits on '\n', so a trailing newline adds no empty last element. For example,
// "leader\n" gives the single element "leader".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The install flow's own records, in order (the start-up check's are left out).
std::vector<std::string> install_records(const std::vector<std::string>& stderr_lines) {
    std::vector<std::string> records;
    for (const auto& line : stderr_lines) {
        const auto record = parse_log_line(line);
        if (!record || record->target != "korvessa_desktop") {
            continue;
        }
        for (const std::string start : {"开始下载更新", "已下载", "下载完成", "更新失败", "没有可用的更新"}) {
            if (record->message.starts_with(start)) {
                records.push_back(record->message);
            }
        }
    }
    return records;
}

// A figure of /proc/<pid>/status in KiB ("VmHWM", "VmRSS"), nothing when it cannot be read.
std::optional<long> status_kib(pid_t pid, const std::string& name) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(name + ":")) {
            return std::stol(line.substr(name.size() + 1));
        }
    }
    return std::nullopt;
}

// Each record is turned into "LEVEL message", for example "DEBUG running on_before_exit hook". The
// tests below compare against that form.
std::vector<std::string> updater_records(const std::vector<std::string>& stderr_lines) {
    std::vector<std::string> records;
    for (const auto& line : stderr_lines) {
        if (const auto record = parse_log_line(line); record && record->target == "kvshell::updater") {
            records.push_back(record->level + " " + record->message);
        }
    }
    return records;
}

class InstallUpdateE2e : public ::testing::Test {
protected:
    // Serves the manifest (held back until the test lets it go) and the payload;
    // the page calls install_update as soon as it has loaded.
    struct Start {
        std::string signature;
        std::string payload_path = "/payload.msi";
        // The default is the 32868-byte payload. Only this exact value is served in pieces, which
        // produces the progress records.
        std::string payload_bytes = payload;
        std::vector<std::string> arguments = {};
        bool empty_system_root = false;
        // The payload path answers 200 without a length and sends bytes for ever.
        bool endless_payload = false;
        std::string log_filter = "info,kvshell::updater=debug";
        // Where the program starts; empty: the test process's working folder.
        fs::path working_folder = {};
    };

    // The order here matters. The recording msiexec is written first, then the site is started
    // with the manifest held back, then the program is launched. The manifest is released only
    // once the tray icon shows, so the update cannot start, or take the icon away, before the icon
    // exists. If the tray assertion fails, released stays false and the manifest handler waits out
    // its full 60 s.
    void start(const Start& how) {
        fs::create_directories(temporary_folder);
        write_stand_in(system_root / "System32" / "msiexec.exe");

        site.serve("/commands.js", read_test_page("commands.js"), "text/javascript; charset=utf-8");
        site.serve(
            "/index.html",
            R"(<!doctype html><html><head><meta charset="utf-8"><script src="/commands.js"></script>)"
            R"(</head><body><script>korvessaCommands.settle('install_update').then(function (result) {)"
            R"( korvessaCommands.report({ kind: 'install', result: result }); });</script></body></html>)");
        const auto manifest =
            json{{"version", "4.2.0"},
                 {"platforms",
                  {{"windows-x86_64",
                    {{"url", site.origin() + how.payload_path}, {"signature", how.signature}}}}}}
                .dump();
        site.server().Get(manifest_path,
                          [this, manifest](const httplib::Request&, httplib::Response& response) {
                              // This runs on the site's server thread. released is atomic because
                              // it is set from the test thread. The poll's result is discarded, so
                              // after 60 s the manifest is answered anyway.
                              static_cast<void>(poll_until([this] { return released.load(); }, 60s));
                              response.set_content(manifest, "application/json");
                          });
        if (how.endless_payload) {
            site.serve_endless(how.payload_path);
        } else if (how.payload_bytes == payload) {
            site.serve_in_pieces(how.payload_path, payload, {16384, 16384, 100});
        } else {
            site.serve(how.payload_path, how.payload_bytes, "application/octet-stream");
        }
        site.start();

        auto environment = desktop.environment();
        environment["KORVESSA_LOG"] = how.log_filter;
        // TMPDIR points into the test folder, so the program's update folders land where
        // update_folders() and the tests below can count them.
        environment["TMPDIR"] = temporary_folder.string();
        // For the empty case, the variable is both set to "" and listed in empty_variables.
        environment["SYSTEMROOT"] = how.empty_system_root ? "" : system_root.string();
        program.emplace(ProgramOptions{
            .executable = KORVESSA_E2E_SITE_COMMANDS_PROGRAM,
            .environment = std::move(environment),
            .empty_variables =
                how.empty_system_root ? std::vector<std::string>{"SYSTEMROOT"} : std::vector<std::string>{},
            .arguments = how.arguments,
            .working_folder = how.working_folder,
        });
        // The tray icon is up before the update may go on.
        ASSERT_TRUE(XWindows(desktop.display()).tray_icon_centre(60s)) << "no tray icon";
        released = true;
    }

    // A recording msiexec at `path`.
    void write_stand_in(const fs::path& path) const {
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so the script is flushed and closed before the permissions
        // call makes it executable.
        std::ofstream(path) << stand_in_script(record);
        fs::permissions(path, fs::perms::owner_all);
    }

    // Returns only the first line carrying the report marker. Its JSON is parsed from right after
    // the marker.
    std::optional<json> report() const {
        for (const auto& line : program->stderr_lines()) {
            if (const auto at = line.find(report_marker); at != std::string::npos) {
                return json::parse(line.substr(at + report_marker.size()));
            }
        }
        return std::nullopt;
    }

    std::vector<fs::path> update_folders() const {
        // Lists only the direct entries of the temporary folder, in no set order. start() creates
        // that folder, so it must have run before this is called.
        return {fs::directory_iterator(temporary_folder), fs::directory_iterator()};
    }

    // folder is declared before the paths derived from it, so it is constructed first. Moving it
    // below them would build them from an unset folder.
    const TemporaryFolder folder{"korvessa-install-e2e-"};
    const fs::path temporary_folder = folder.path() / "tmp";
    const fs::path system_root = folder.path() / "Windows";
    const fs::path record = folder.path() / "stand-in";
    DesktopSession desktop{{.notification_service = true, .tray_host = true}};
    TestSite site;
    std::atomic<bool> released = false;
    std::optional<ProgramProcess> program;
};

// The first argument holds backslash-quote sequences and the second holds a space. The checks
// below show the program folding both into one LAUNCHAPPARGS value that the recording msiexec
// receives as a single argument.
TEST_F(InstallUpdateE2e, DownloadsVerifiesAndHandsOverToMsiexec) {
    // A forwarded argument that would end the property early if msiexec read
    // the command line by the C runtime's rules.
    ASSERT_NO_FATAL_FAILURE(start({.signature = MinisignSigner::build_key().sign_base64(payload),
                                   .arguments = {R"(\" /qn TRANSFORMS=e.mst \)", "a b"}}));

    // The program ends on its own after handing over, with exit code 0.
    EXPECT_EQ(program->wait_for_exit(120s), 0);
    const auto lines = program->stderr_lines();
    EXPECT_EQ(install_records(lines), download_records);
    // The page's command never settles, because the program exits while it is still pending.
    EXPECT_FALSE(report()) << "the page got an answer";

    const auto folders = update_folders();
    ASSERT_EQ(folders.size(), 1U);
    // The folder name is the version plus six letters or digits. Exactly one folder is expected.
    EXPECT_TRUE(std::regex_match(folders[0].filename().string(),
                                 std::regex("korvessa-desktop-4\\.2\\.0-updater-[A-Za-z0-9]{6}")));
    const auto package = folders[0] / "korvessa-desktop-4.2.0-installer.msi";
    EXPECT_EQ(read_file(package), payload);

    // The command line as Windows would see it, the arguments as msiexec would parse them.
    const auto updater = updater_records(lines);
    ASSERT_GE(updater.size(), 2U);
    // The hook record must come right before the installer start record, and both must be the last
    // updater records.
    EXPECT_EQ(std::vector<std::string>(updater.end() - 2, updater.end()),
              (std::vector<std::string>{
                  "DEBUG running on_before_exit hook",
                  fmt::format(
                      R"(DEBUG starting installer: {}\System32\msiexec.exe /i "{}" /passive /promptrestart )"
                      R"(AUTOLAUNCHAPP=True LAUNCHAPPARGS="""\"""" /qn TRANSFORMS=e.mst \"" ""a b""")",
                      system_root.string(), package.string())}));
    const fs::path arguments_file = record.string() + ".args";
    // The script may still be running after the program has exited, so .args is polled for.
    ASSERT_TRUE(poll_until([&] { return fs::exists(arguments_file); }, 30s)) << "the stand-in did not run";
    EXPECT_EQ(
        lines_of(read_file(arguments_file)),
        (std::vector<std::string>{"/i", package.string(), "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
                                  R"(LAUNCHAPPARGS="\"" /qn TRANSFORMS=e.mst \" "a b")"}));
    // All three standard streams of the started installer lead to /dev/null.
    EXPECT_EQ(lines_of(read_file(record.string() + ".streams")),
              (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_EQ(read_file(record.string() + ".session"), "leader\n");
    EXPECT_TRUE(XWindows(desktop.display()).wait_for_no_tray_icon(5s)) << "the tray icon was left behind";
}

TEST_F(InstallUpdateE2e, ATamperedPayloadIsRejectedAndNothingIsWritten) {
    auto tampered = payload;
    // Flipping the low bit of the last byte makes the signature cover bytes the site never serves,
    // so verification of the real payload must fail.
    tampered.back() ^= 1;
    ASSERT_NO_FATAL_FAILURE(start({.signature = MinisignSigner::build_key().sign_base64(tampered)}));

    ASSERT_TRUE(poll_until([this] { return report().has_value(); }, 120s)) << "the page got no answer";
    auto result = report()->at("result");
    // The elapsed time varies from run to run, so it is dropped before comparing.
    result.erase("ms");
    EXPECT_EQ(result, (json{{"cmd", "install_update"}, {"rejected", "The signature verification failed"}}));
    // All download records still appear, which shows that verification happens after the whole
    // payload has arrived.
    EXPECT_EQ(install_records(program->stderr_lines()), download_records);
    EXPECT_TRUE(program->running());
    EXPECT_TRUE(update_folders().empty());
    EXPECT_FALSE(fs::exists(record.string() + ".args"));
    // A zero timeout checks that the icon is present right now, not that it reappears later.
    EXPECT_TRUE(XWindows(desktop.display()).tray_icon_centre(0ms)) << "the tray icon left";
}

// The server's bytes are held only up to the limit: the download fails with
// its text, nothing is written, the memory is returned and the program goes on.
TEST_F(InstallUpdateE2e, AnEndlessPayloadStopsAtTheSizeLimit) {
    // A gigabyte in 16 KiB chunks would log some 65,000 progress records; only
    // the flow's first and last are kept.
    ASSERT_NO_FATAL_FAILURE(start({.signature = MinisignSigner::build_key().sign_base64(payload),
                                   .endless_payload = true,
                                   .log_filter = "info/开始下载更新|更新失败|下载完成"}));

    // Reading up to the 1 GiB limit takes long, hence the 600 s allowance.
    ASSERT_TRUE(poll_until([this] { return report().has_value(); }, 600s)) << "the page got no answer";
    auto result = report()->at("result");
    result.erase("ms");
    EXPECT_EQ(result, (json{{"cmd", "install_update"},
                            {"rejected", "update payload is larger than the limit of 1 GiB"}}));
    ASSERT_TRUE(program->running());
    // The status figures are in KiB, so 1024 * 1024 KiB is 1 GiB. The bounds below are therefore
    // 1572864 KiB for the peak and 524288 KiB after the failure.
    constexpr long gib = 1024 * 1024;
    const auto peak = status_kib(program->pid(), "VmHWM");
    const auto resident = status_kib(program->pid(), "VmRSS");
    ASSERT_TRUE(peak && resident);
    RecordProperty("peak_resident_kib", std::to_string(*peak));
    RecordProperty("resident_after_kib", std::to_string(*resident));
    EXPECT_LT(*peak, gib * 3 / 2);
    EXPECT_LT(*resident, gib / 2) << "the payload's memory was kept";
    // The log filter keeps progress records out, so the start record is the only install record
    // expected.
    EXPECT_EQ(install_records(program->stderr_lines()), std::vector<std::string>{"开始下载更新: v4.2.0"});
    EXPECT_TRUE(update_folders().empty());
    EXPECT_FALSE(fs::exists(record.string() + ".args"));
}

// With SYSTEMROOT empty, the installer path becomes the relative \System32\msiexec.exe, as the
// expected record below shows. A recording msiexec is planted where such a relative path would
// lead from the working folder.
TEST_F(InstallUpdateE2e, WithAnEmptySystemRootNothingInTheWorkingFolderIsStarted) {
    // Where a relative System32\msiexec.exe would be found.
    const auto working_folder = folder.path() / "work";
    write_stand_in(working_folder / "System32" / "msiexec.exe");
    ASSERT_NO_FATAL_FAILURE(start({.signature = MinisignSigner::build_key().sign_base64(payload),
                                   .empty_system_root = true,
                                   .working_folder = working_folder}));

    // Exit code 1 follows the failed installer start.
    EXPECT_EQ(program->wait_for_exit(120s), 1);
    const auto lines = program->stderr_lines();
    EXPECT_EQ(install_records(lines), download_records);
    const auto updater = updater_records(lines);
    ASSERT_FALSE(updater.empty());
    EXPECT_EQ(updater.back(), "ERROR failed to start installer: No such file or directory");
    // No arguments are forwarded here, so LAUNCHAPPARGS is empty. The update folder still exists
    // at this point; at(0) throws if it does not.
    EXPECT_NE(std::ranges::find(
                  updater, R"(DEBUG starting installer: \System32\msiexec.exe /i ")" +
                               (update_folders().at(0) / "korvessa-desktop-4.2.0-installer.msi").string() +
                               R"(" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"),
              updater.end());
    EXPECT_FALSE(fs::exists(record.string() + ".args")) << "a program in the working folder was started";
    // Neither record file exists, so the script in the working folder never ran at all.
    EXPECT_FALSE(fs::exists(record.string() + ".session"));
}

TEST_F(InstallUpdateE2e, ARefusedArchiveLeavesNoFile) {
    // The last entry fails its checksum only once the first two are written.
    const auto archive = make_zip({{"readme.txt", "read me"},
                                   {"docs/guide.txt", "the guide"},
                                   {"setup.msi", "\xD0\xCF\x11\xE0 package", false, true}});
    ASSERT_NO_FATAL_FAILURE(start({.signature = MinisignSigner::build_key().sign_base64(archive),
                                   .payload_path = "/payload.zip",
                                   .payload_bytes = archive}));

    ASSERT_TRUE(poll_until([this] { return report().has_value(); }, 120s)) << "the page got no answer";
    auto result = report()->at("result");
    result.erase("ms");
    EXPECT_EQ(result, (json{{"cmd", "install_update"}, {"rejected", "invalid Zip archive: CRC error"}}));
    EXPECT_TRUE(program->running());
    std::vector<std::string> files;
    // Every regular file under the temporary folder is collected, including the first two
    // extracted entries. Empty directories are skipped and would not fail the check.
    for (const auto& entry : fs::recursive_directory_iterator(temporary_folder)) {
        if (!entry.is_directory()) {
            files.push_back(entry.path().string());
        }
    }
    EXPECT_EQ(files, std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(record.string() + ".args"));
    EXPECT_TRUE(XWindows(desktop.display()).tray_icon_centre(0ms)) << "the tray icon left";
}

}  // namespace
}  // namespace korvessa::testing
