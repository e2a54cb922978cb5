/*
 * Checks OutputFile and write_file. Data goes to a hidden partial file beside the target, and only
 * commit() puts it under the target name. An OutputFile that is dropped without commit() has its
 * partial file removed. After a move, only the last owner does this. The tests also cover a
 * symbolic link at the target, the longest allowed name, a missing folder and a write that fails
 * or is killed at a file size limit.
 */
#include "shell/updater/output_file.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/child_process.hpp"
#include "harness/minisign_signer.hpp"
#include "harness/outcome.hpp"

namespace kvshell {
namespace {

namespace fs = std::filesystem;
using korvessa::testing::error_of;
using korvessa::testing::read_file;
using korvessa::testing::TemporaryFolder;

// Sorted, and hidden names are included, so a leftover partial file shows up.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

class OutputFileTest : public ::testing::Test {
protected:
    TemporaryFolder folder{"korvessa-output-"};
    fs::path path = folder.path() / "korvessa-desktop-4.2.0-installer.exe";
};

TEST_F(OutputFileTest, TheNameAppearsOnlyWithTheWholeFile) {
    // 0600 is the mode the committed file must end up with.
    auto file = OutputFile::create(path, 0600);
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_EQ(error_of(file->write("first half, ")), std::nullopt);

    // What a kill at this point leaves: a hidden partial file, nothing under the name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    const auto partial = file->temporary_path();
    EXPECT_EQ(partial.parent_path(), folder.path());
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{partial.filename().string()});
    EXPECT_TRUE(partial.filename().string().starts_with(".korvessa-desktop-4.2.0-installer.exe.partial-"));
    // The partial file's extension is not .exe, so it cannot pass for the installer.
    EXPECT_NE(partial.extension(), ".exe");

    ASSERT_EQ(error_of(file->write("second half")), std::nullopt);
    // After commit() only the target name is left; the partial name is gone.
    ASSERT_EQ(error_of(file->commit()), std::nullopt);
    EXPECT_EQ(read_file(path), "first half, second half");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{path.filename().string()});
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(OutputFileTest, AFileThatIsNotCommittedIsRemoved) {
    {
        auto file = OutputFile::create(path, 0600);
        ASSERT_TRUE(file.has_value());
        ASSERT_EQ(error_of(file->write("abandoned")), std::nullopt);
        // A move hands the file over; only the last owner removes it.
        auto moved = std::move(*file);
        ASSERT_EQ(names_in(folder.path()).size(), 1U);
    }
    // Both objects are gone and nothing was committed, so the folder is empty.
    EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST_F(OutputFileTest, ReplacesASymbolicLinkWithoutWritingThroughIt) {
    const auto target = folder.path() / "target";
    std::ofstream(target) << "untouched";
    // The target name starts out as a link to another file.
    fs::create_symlink(target, path);
    ASSERT_EQ(error_of(write_file(path, "installer", 0600)), std::nullopt);
    // The link is replaced by a regular file rather than followed.
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read_file(path), "installer");
    EXPECT_EQ(read_file(target), "untouched");
}

TEST_F(OutputFileTest, TakesTheLongestNameAFolderHolds) {
    // A name of 255 characters; a partial name built as in the first test would be longer, yet the
    // write must succeed and leave one entry.
    const auto longest = folder.path() / std::string(255, 'n');
    ASSERT_EQ(error_of(write_file(longest, "x", 0600)), std::nullopt);
    EXPECT_EQ(read_file(longest), "x");
    EXPECT_EQ(names_in(folder.path()).size(), 1U);
}

TEST_F(OutputFileTest, AFolderThatIsNotThereFailsWithTheSystemsText) {
    // The error text is the system's message for a missing file or directory.
    EXPECT_EQ(error_of(write_file(folder.path() / "missing" / "a.msi", "x", 0600)),
              std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_TRUE(names_in(folder.path()).empty());
}

// A disk that fills up mid-write: the write fails and nothing is left; a process
// that dies mid-write leaves nothing under the name.
TEST_F(OutputFileTest, AWriteThatStopsHalfWayLeavesNoPartUnderTheName) {
    // 256 KiB against a 64 KiB limit, so the write fails a quarter of the way through.
    const std::string payload(256 * 1024, 'p');
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "failing");
        const auto outcome = korvessa::testing::run_with_file_size_limit(
            64 * 1024, killed, [&] { return error_of(write_file(path, payload, 0600)).value_or("written"); });
        // In both cases nothing may remain under the target name; only the failing case must also
        // leave no partial file.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        if (killed) {
            EXPECT_EQ(outcome.signal, SIGXFSZ);
        } else {
            EXPECT_EQ(outcome.exit_code, 0);
            EXPECT_EQ(outcome.text, std::make_error_code(std::errc::file_too_large).message());
            EXPECT_TRUE(names_in(folder.path()).empty());
        }
    }
}

}  // namespace
}  // namespace kvshell
