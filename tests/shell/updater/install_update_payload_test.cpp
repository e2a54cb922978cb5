/*
 * Checks how install_update_payload recognises an update payload by its first bytes, writes it
 * into a new folder under TMPDIR and hands control to an installer. The fixture builds an
 * AvailableUpdate whose on_before_exit hook records into the same HandOffRecord as a fake
 * InstallerHandOff. Each test can then check the order "hook", "start", "end N" together with the
 * program and arguments an installer would have been started with. The environment is faked from
 * fixture fields, so a test sets temporary_folder, system_root, program_args or start_failure
 * before calling install(). A parameterised suite covers refused Zip archives, and a file size
 * limit in a child process plays the part of a full disk.
 */
#include "shell/updater/install_update_payload.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "harness/child_process.hpp"
#include "harness/fake_environment.hpp"
#include "harness/log_capture.hpp"
#include "harness/minisign_signer.hpp"
#include "harness/outcome.hpp"
#include "harness/zip_archive.hpp"
#include "shell/updater/zip_extract.hpp"

namespace kvshell {
namespace {

using korvessa::testing::error_of;

namespace fs = std::filesystem;
using korvessa::testing::LogLine;
using korvessa::testing::make_zip;
using korvessa::testing::read_file;
using korvessa::testing::StderrCapture;
using korvessa::testing::TemporaryFolder;
using korvessa::testing::ZipEntry;

// Prefix that makes install_update_payload take a payload as an MSI package; tests use it alone or
// with arbitrary bytes after it.
const std::string msi_magic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// The hook and both hand-off callbacks record into one object, so the order of events shows the
// order in which install_update_payload called them.
struct HandOffRecord {
    std::vector<std::string> events;  // "hook", "start", "end 0"
    fs::path program;
    std::vector<std::string> arguments;
};

class InstallUpdatePayload : public ::testing::Test {
protected:
    // Built anew on each call and reads program_args at that moment, so a test that reassigns
    // program_args before install() has the new list forwarded.
    AvailableUpdate update() {
        AvailableUpdate update;
        update.version = *korvessa::SemVer::parse("4.2.0");
        update.updater.package_name = "korvessa-desktop";
        update.updater.install_mode = "passive";
        update.updater.args = program_args;
        // Captures the fixture, so the hook's run lands in the same event list as the hand-off
        // callbacks.
        update.updater.on_before_exit = [this] { record.events.emplace_back("hook"); };
        return update;
    }

    // Nothing is started and nothing exits: start only records, and end_process records its code
    // and returns, so control comes back to the test after what would be the end of the process.
    Status install(std::string_view payload) {
        const InstallerHandOff hand_off{
            .start = [this](const fs::path& program, const std::vector<std::string>& arguments) -> Status {
                record.events.emplace_back("start");
                record.program = program;
                record.arguments = arguments;
                // A set start_failure makes start fail with that text; the tests expect "failed to
                // start installer: " in front of it and an exit code of 1.
                if (start_failure) {
                    return fail(*start_failure);
                }
                return {};
            },
            .end_process = [this](int code) { record.events.push_back("end " + std::to_string(code)); },
        };
        // Only TMPDIR and SYSTEMROOT are given, so the update folder is made under
        // temporary_folder and the msiexec path depends on system_root alone.
        auto environment = korvessa::testing::EnvironmentTable{{"TMPDIR", temporary_folder.string()}};
        // An empty optional leaves SYSTEMROOT unset, which the code treats differently from an
        // empty string.
        if (system_root) {
            environment.emplace("SYSTEMROOT", *system_root);
        }
        return install_update_payload(update(), payload, hand_off,
                                      korvessa::testing::fake_environment(std::move(environment)));
    }

    // Everything under the temporary folder, relative to it.
    std::vector<std::string> written() const {
        std::vector<std::string> paths;
        // Walks the fixture's own folder rather than temporary_folder, so anything written there
        // shows up even when TMPDIR is pointed at a subfolder.
        for (const auto& entry : fs::recursive_directory_iterator(temporary.path())) {
            paths.push_back(fs::relative(entry.path(), temporary.path()).string());
        }
        std::ranges::sort(paths);
        return paths;
    }

    // The one update folder made in the temporary folder.
    fs::path update_folder() const {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(temporary.path())) {
            folders.push_back(entry.path());
        }
        // EXPECT rather than ASSERT, so a wrong count still yields the first folder; with no
        // folder an empty path comes back.
        EXPECT_EQ(folders.size(), 1U);
        return folders.empty() ? fs::path() : folders.front();
    }

    TemporaryFolder temporary{"korvessa-install-"};
    fs::path temporary_folder = temporary.path();                                      // TMPDIR
    // Points into the temporary folder so that the expected msiexec path is known, for example
    // <temp>/Windows/System32/msiexec.exe.
    std::optional<std::string> system_root = (temporary.path() / "Windows").string();  // nothing: unset
    std::optional<std::string> start_failure;  // the starter's error, when it is to fail
    // The first element is the application's own path; the tests expect only "a b" and "c" to
    // reach an installer.
    std::vector<std::string> program_args{"/opt/korvessa-desktop/korvessa-desktop", "a b", "c"};
    HandOffRecord record;
};

TEST_F(InstallUpdatePayload, WritesAnMsiPackageAndHandsOverToMsiexec) {
    const auto payload = msi_magic + "package";
    const StderrCapture capture;
    ASSERT_EQ(error_of(install(payload)), std::nullopt);

    const auto folder = update_folder();
    // The folder name is the package name and the dotted version, then "-updater-" and six letters
    // or digits.
    EXPECT_TRUE(std::regex_match(folder.filename().string(),
                                 std::regex("korvessa-desktop-4\\.2\\.0-updater-[A-Za-z0-9]{6}")));
    // Only the owner may read, write or enter the folder (mode 0700).
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    const auto package = folder / "korvessa-desktop-4.2.0-installer.msi";
    EXPECT_EQ(read_file(package), payload);

    EXPECT_EQ(record.events, (std::vector<std::string>{"hook", "start", "end 0"}));
    EXPECT_EQ(record.program, fs::path(*system_root) / "System32" / "msiexec.exe");
    // The forwarded arguments "a b" and c end up together in the single LAUNCHAPPARGS element, not
    // as separate msiexec arguments.
    EXPECT_EQ(record.arguments,
              (std::vector<std::string>{"/i", package.string(), "/passive", "/promptrestart",
                                        "AUTOLAUNCHAPP=True", R"(LAUNCHAPPARGS="a b" c)"}));
    const std::string updater_target(updater_log_target);
    // The logged line is the Windows form: backslashes after SYSTEMROOT, the package path in
    // quotes, and each quote inside LAUNCHAPPARGS doubled, so "a b" becomes ""a b"" within the
    // outer quotes.
    EXPECT_EQ(capture.messages(updater_target),
              (std::vector<std::string>{
                  "running on_before_exit hook",
                  "starting installer: " + *system_root + R"(\System32\msiexec.exe /i ")" + package.string() +
                      R"(" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="""a b"" c")"}));
    const auto lines = capture.log_lines();
    ASSERT_FALSE(lines.empty());
    // The first captured line must be at DEBUG level.
    EXPECT_EQ(lines.front().level, "DEBUG");
}

TEST_F(InstallUpdatePayload, StartsMsiexecUnderSystemRootNeverFromTheWorkingFolder) {
    struct Row {
        std::optional<std::string> system_root;  // nothing: unset
        fs::path program;
    };
    const auto root = temporary.path() / "Windows";
    // With SYSTEMROOT unset the bare name is left to a PATH lookup; an empty value gives a rooted
    // /System32 path; a set value puts System32 under that root.
    for (const auto& row : std::vector<Row>{
             {std::nullopt, "msiexec.exe"},  // left to the PATH lookup
             {"", "/System32/msiexec.exe"},
             {root.string(), root / "System32" / "msiexec.exe"},
         }) {
        system_root = row.system_root;
        // Cleared on each row so that record.program reflects this run only.
        record = {};
        ASSERT_EQ(error_of(install(msi_magic)), std::nullopt);
        EXPECT_EQ(record.program, row.program) << system_root.value_or("(unset)");
    }
}

TEST_F(InstallUpdatePayload, MsiexecReadsTheForwardedArgumentsAsOneProperty) {
    // This argument holds quotes and text that looks like msiexec switches; the expected vector
    // keeps all of it inside the one LAUNCHAPPARGS element.
    program_args = {"/opt/korvessa-desktop/korvessa-desktop", R"(\" /qn TRANSFORMS=e.mst \)", "a b"};
    ASSERT_EQ(error_of(install(msi_magic)), std::nullopt);
    const auto package = update_folder() / "korvessa-desktop-4.2.0-installer.msi";
    EXPECT_EQ(
        record.arguments,
        (std::vector<std::string>{"/i", package.string(), "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
                                  R"(LAUNCHAPPARGS="\"" /qn TRANSFORMS=e.mst \" "a b")"}));
}

TEST_F(InstallUpdatePayload, AFailedInstallerStartIsLoggedAndEndsWithExitCodeOne) {
    start_failure = "No such file or directory";
    const StderrCapture capture;
    // This hand-off returns, so the failure comes back too: nothing may read it as a hand-over.
    EXPECT_EQ(error_of(install(msi_magic)), "failed to start installer: No such file or directory");
    // The hook still runs before the start attempt, and the failed start leads to end_process with
    // 1 instead of 0.
    EXPECT_EQ(record.events, (std::vector<std::string>{"hook", "start", "end 1"}));
    const std::string updater_target(updater_log_target);
    const auto lines = capture.log_lines();
    // The failure must also be logged at ERROR level under the updater target.
    EXPECT_NE(std::ranges::find(lines, LogLine{"ERROR", updater_target,
                                               "failed to start installer: No such file or directory"}),
              lines.end());
}

TEST_F(InstallUpdatePayload, RunsAnExecutableAsAnNsisInstaller) {
    // A payload starting with "MZ" is taken as an NSIS executable.
    const auto payload = "MZ" + std::string("some other program");
    ASSERT_EQ(error_of(install(payload)), std::nullopt);

    const auto installer = update_folder() / "korvessa-desktop-4.2.0-installer.exe";
    EXPECT_EQ(read_file(installer), payload);
    // The written installer needs the owner's execute bit, or it could not be started.
    EXPECT_NE(fs::status(installer).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(record.events, (std::vector<std::string>{"hook", "start", "end 0"}));
    EXPECT_EQ(record.program, installer);
    // Passive mode gives /P /R; the forwarded arguments follow /ARGS as their own elements, with
    // "a b" kept whole.
    EXPECT_EQ(record.arguments, (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", "a b", "c"}));
}

TEST_F(InstallUpdatePayload, RefusesAnUnknownPayloadBeforeWritingAnything) {
    // An empty payload, a lone "M", a bare "PK" and plain text all fail the format check.
    for (const std::string payload : {"", "M", "PK", "<html>"}) {
        EXPECT_EQ(error_of(install(payload)), "invalid updater binary format");
    }
    // Nothing at all is made, not even the update folder, and no hook runs.
    EXPECT_TRUE(written().empty());
    EXPECT_TRUE(record.events.empty());
}

TEST_F(InstallUpdatePayload, ReportsAFolderThatCannotBeMade) {
    // TMPDIR names a folder that does not exist; making the update folder fails, and the system's
    // message comes back unchanged before any hook runs.
    temporary_folder = temporary.path() / "missing";
    EXPECT_EQ(error_of(install("MZ")), "No such file or directory");
    EXPECT_TRUE(record.events.empty());
}

struct ZipCase {
    std::string name;
    std::vector<ZipEntry> entries;
    std::string error;  // empty: installed
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const ZipCase& test, std::ostream* out) {
    *out << test.name;
}

// Inherits the fixture, so install(), written() and update_folder() work for each archive case.
class InstallZipPayload : public InstallUpdatePayload, public ::testing::WithParamInterface<ZipCase> {};

TEST_P(InstallZipPayload, RefusesUnsafeOrDamagedArchivesAndLeavesNoFile) {
    const auto& test = GetParam();
    EXPECT_EQ(error_of(install(make_zip(test.entries))), test.error);
    // Every case is refused before the hook, so no event is recorded.
    EXPECT_TRUE(record.events.empty());
    // The update folder stands, empty: nothing was written inside or outside it.
    const auto folder = update_folder();
    // The folder itself is the only entry found under the temporary folder.
    EXPECT_EQ(written(), (std::vector<std::string>{folder.filename().string()}));
}

// The cases cover paths that climb out or are absolute, a symbolic link, a backslash, characters
// Windows names cannot hold (shown escaped, tab as \t and newline as \x0a), pairs that name one
// file once letter case, "./" or a trailing slash are set aside, and a CRC error found only while
// copying. The last argument names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Archives, InstallZipPayload,
    ::testing::Values(
        ZipCase{"parent",
                {{"a.msi", "ok"}, {"../x.msi", "escape"}},
                "invalid Zip archive: entry `../x.msi` leads outside the extraction folder"},
        ZipCase{"nested_parent",
                {{"sub/../../x.msi", "escape"}},
                "invalid Zip archive: entry `sub/../../x.msi` leads outside the extraction folder"},
        ZipCase{"absolute",
                {{"/tmp/x.msi", "escape"}},
                "invalid Zip archive: entry `/tmp/x.msi` leads outside the extraction folder"},
        ZipCase{"symbolic_link",
                {{"a.msi", "/etc/passwd", true}},
                "unsupported Zip archive: entry `a.msi` is a symbolic link"},
        // Windows reads these names otherwise than this system would write them.
        ZipCase{"backslash",
                {{"readme.txt", "read me"}, {"sub\\setup.msi", "package"}},
                "invalid Zip archive: entry `sub\\setup.msi` holds a backslash, which Windows "
                "reads as a folder separator"},
        ZipCase{"quote",
                {{"a\" /qn \".msi", "package"}},
                "invalid Zip archive: entry `a\" /qn \".msi` holds a character that a Windows "
                "file name cannot hold"},
        ZipCase{"colon",
                {{"setup.msi:stream", "package"}},
                "invalid Zip archive: entry `setup.msi:stream` holds a character that a Windows "
                "file name cannot hold"},
        ZipCase{"control_character",
                {{"sub/set\tup.msi", "package"}},
                "invalid Zip archive: entry `sub/set\\tup.msi` holds a character that a "
                "Windows file name cannot hold"},
        ZipCase{"line_break",
                {{"a\n.msi", "package"}},
                "invalid Zip archive: entry `a\\x0a.msi` holds a character that a "
                "Windows file name cannot hold"},
        ZipCase{"letter_case",
                {{"setup.msi", "first"}, {"SETUP.msi", "second"}},
                "invalid Zip archive: entries `setup.msi` and `SETUP.msi` name the same file"},
        // A C1 control in a refused name is shown as an escape, as in the log.
        ZipCase{"c1_control_letter_case",
                {{"\u009b2J.msi", "first"}, {"\u009b2J.MSI", "second"}},
                "invalid Zip archive: entries `\\u{9b}2J.msi` and `\\u{9b}2J.MSI` name the same file"},
        ZipCase{"dot_component",
                {{"a.msi", "first"}, {"./a.msi", "second"}},
                "invalid Zip archive: entries `a.msi` and `./a.msi` name the same file"},
        ZipCase{"folder_and_file",
                {{"Docs/", ""}, {"sub//./x.txt", "x"}, {"docs", "file"}},
                "invalid Zip archive: entries `Docs/` and `docs` name the same file"},
        ZipCase{"nested_letter_case",
                {{"sub/x.txt", "x"}, {"Sub/./X.TXT", "y"}},
                "invalid Zip archive: entries `sub/x.txt` and `Sub/./X.TXT` name the same file"},
        // Found only while copying: what was written before goes again.
        ZipCase{"damaged_entry",
                {{"readme.txt", "read me"},
                 {"docs/guide.txt", "the guide"},
                 {"a.msi", "package bytes", false, true}},
                "invalid Zip archive: CRC error"}),
    [](const auto& case_info) { return case_info.param.name; });

// A full disk (a file size limit stands in for it) while the installer is
// written or unpacked: the write fails and leaves no file; a process that dies
// there leaves nothing under the installer's name that a later look could start.
TEST_F(InstallUpdatePayload, AWriteThatStopsHalfWayLeavesNoInstallerUnderItsName) {
    // 256 KiB against a 64 KiB limit, so every write crosses the limit a quarter of the way
    // through.
    const std::string body(256 * 1024, 'b');
    struct Row {
        const char* kind;
        std::string payload;
        std::string installer;  // its name in the update folder
    };
    // For the archive the installer is the setup.msi entry, written after readme.txt.
    const Row rows[] = {
        {"nsis", "MZ" + body, "korvessa-desktop-4.2.0-installer.exe"},
        {"msi", msi_magic + body, "korvessa-desktop-4.2.0-installer.msi"},
        {"zip", make_zip({{"readme.txt", "read me"}, {"setup.msi", msi_magic + body}}), "setup.msi"},
    };
    for (const auto& row : rows) {
        // Killed: the test expects death by SIGXFSZ; failing: it expects exit 0 with the
        // file-too-large message returned as text.
        for (const bool killed : {false, true}) {
            SCOPED_TRACE(std::string(row.kind) + (killed ? ", killed" : ", failing"));
            // A fresh folder on each pass, so the one-folder check counts only this run.
            const TemporaryFolder run("korvessa-install-limited-");
            temporary_folder = run.path();
            const auto outcome = korvessa::testing::run_with_file_size_limit(
                64 * 1024, killed, [&] { return error_of(install(row.payload)).value_or("installed"); });

            std::vector<fs::path> folders;
            for (const auto& entry : fs::directory_iterator(run.path())) {
                folders.push_back(entry.path());
            }
            ASSERT_EQ(folders.size(), 1U) << "one update folder";
            // symlink_status, so even a dangling link under the installer's name would count as
            // left behind.
            EXPECT_FALSE(fs::exists(fs::symlink_status(folders.front() / row.installer)));
            if (killed) {
                EXPECT_EQ(outcome.signal, SIGXFSZ);
            } else {
                EXPECT_EQ(outcome.exit_code, 0);
                EXPECT_EQ(outcome.text, std::make_error_code(std::errc::file_too_large).message());
                // In the failing case the update folder ends empty, so the archive's readme.txt,
                // written before the failure, must be gone too.
                EXPECT_TRUE(fs::is_empty(folders.front())) << "the failed write left a file";
            }
        }
    }
}

TEST_F(InstallUpdatePayload, NeedsAnExactlyNamedInstallerInTheArchive) {
    // Neither an upper-case SETUP.EXE at the top nor an .msi in a subfolder is taken as the
    // installer.
    EXPECT_EQ(error_of(install(make_zip({{"SETUP.EXE", "MZ"}, {"sub/a.msi", "x"}}))),
              "binary for the current target not found in the archive");
    EXPECT_TRUE(record.events.empty());
}

// A "docs/" entry becomes a folder, and the top-level a.msi is the package that gets started.
TEST_F(InstallUpdatePayload, InstallsTheArchivesPackage) {
    ASSERT_EQ(error_of(install(make_zip({{"readme.txt", "read me"}, {"a.msi", msi_magic}, {"docs/", ""}}))),
              std::nullopt);
    const auto folder = update_folder();
    EXPECT_EQ(read_file(folder / "a.msi"), msi_magic);
    EXPECT_EQ(read_file(folder / "readme.txt"), "read me");
    EXPECT_TRUE(fs::is_directory(folder / "docs"));
    EXPECT_EQ(record.events, (std::vector<std::string>{"hook", "start", "end 0"}));
    // Element 1 follows /i, so it is the package path handed to msiexec.
    EXPECT_EQ(record.arguments.at(1), (folder / "a.msi").string());
}

TEST_F(InstallUpdatePayload, ReportsAnArchiveThatIsNot) {
    // Starts like a Zip local header but is no archive, so it reaches the archive reader and fails
    // there.
    const auto result = install("PK\x03\x04 not really an archive");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("invalid Zip archive: ")) << result.error();
}

// Dots inside a name ("a..b", "..a/b") and a backslash that forms no ".." ("x\\y") pass; empty
// names, rooted names, climbing with either slash and drive-letter forms such as "C:a" fail.
TEST(ZipEntryName, StaysInsideTheFolder) {
    for (const std::string name : {"a.msi", "sub/a.msi", "a..b", "..a/b", "sub/", "x\\y"}) {
        EXPECT_TRUE(is_enclosed_entry_name(name)) << name;
    }
    for (const std::string name : {"", "/a", "\\a", "..", "../a", "a/../../b", "a\\..\\b", "C:a", "c:\\a"}) {
        EXPECT_FALSE(is_enclosed_entry_name(name)) << name;
    }
}

}  // namespace
}  // namespace kvshell
