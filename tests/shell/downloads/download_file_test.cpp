/*
 * Tests reserve_download_file and remove_reserved_file against a real temporary folder. The
 * fixture makes an "elsewhere" subfolder that holds link targets outside the names being reserved.
 * entries() takes a snapshot of the folder, with links shown by their targets, so each test can
 * check that nothing already there was changed or followed.
 */
#include "shell/downloads/download_file.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "harness/child_process.hpp"
#include "harness/files.hpp"

namespace kvshell {
namespace {

using korvessa::testing::read_file;

class DownloadFileReservation : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(root_ / "elsewhere"); }
    void write(const std::string& name, const std::string& text) { std::ofstream(root_ / name) << text; }
    // Every entry of the folder (links as themselves) with what reading it gives.
    std::map<std::string, std::string> entries() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(root_)) {
            if (entry.is_symlink()) {
                found[entry.path().filename().string()] =
                    "-> " + std::filesystem::read_symlink(entry).string();
            } else if (entry.is_directory()) {
                found[entry.path().filename().string()] = "<folder>";
            } else {
                found[entry.path().filename().string()] = read_file(entry.path());
            }
        }
        return found;
    }
    korvessa::testing::TemporaryFolder folder_{"korvessa-reserve"};
    const std::filesystem::path root_ = folder_.path();
};

TEST_F(DownloadFileReservation, TakesTheFirstFreeNameAndTouchesNothingThatIsThere) {
    write("report.txt", "mine");
    write("report (1).txt", "mine too");
    // A link in the way, to a file and to nowhere: neither is followed.
    write("elsewhere/target", "precious");
    // "report (2).txt" is a link to an existing file and "report (3).txt" is a dangling link. Both
    // must count as taken.
    std::filesystem::create_symlink(root_ / "elsewhere" / "target", root_ / "report (2).txt");
    std::filesystem::create_symlink(root_ / "elsewhere" / "missing", root_ / "report (3).txt");

    const auto reserved = reserve_download_file(root_, "report.txt");
    ASSERT_TRUE(reserved.has_value()) << reserved.error();
    // report.txt and (1) through (3) are taken, so (4) is the first free name.
    EXPECT_EQ(reserved->path, root_ / "report (4).txt");
    const auto elsewhere = (root_ / "elsewhere").string();
    // The reserved name exists afterwards as an empty file, and every other entry is unchanged.
    EXPECT_EQ(entries(), (std::map<std::string, std::string>{
                             {"elsewhere", "<folder>"},
                             {"report.txt", "mine"},
                             {"report (1).txt", "mine too"},
                             {"report (2).txt", "-> " + elsewhere + "/target"},
                             {"report (3).txt", "-> " + elsewhere + "/missing"},
                             {"report (4).txt", ""},
                         }));
    EXPECT_EQ(read_file(root_ / "elsewhere" / "target"), "precious");
    // The dangling link's target was not created, so reserving did not write through the link.
    EXPECT_FALSE(std::filesystem::exists(root_ / "elsewhere" / "missing"));

    const auto next = reserve_download_file(root_, "report.txt");
    ASSERT_TRUE(next.has_value());
    // The first reservation left a file behind, so the next one moves on to (5).
    EXPECT_EQ(next->path, root_ / "report (5).txt");
}

TEST_F(DownloadFileReservation, RemovesOnlyTheFileItMade) {
    const auto reserved = reserve_download_file(root_, "a.bin");
    ASSERT_TRUE(reserved.has_value());
    EXPECT_TRUE(remove_reserved_file(*reserved));
    EXPECT_FALSE(std::filesystem::exists(reserved->path));

    // Another file, or a link, put in the reserved file's place stays.
    const auto replaced = reserve_download_file(root_, "b.bin");
    ASSERT_TRUE(replaced.has_value());
    // Made while the reserved file still exists, so it cannot reuse its inode.
    write("other", "someone else's");
    // The rename puts a different inode at the reserved path, which remove_reserved_file must
    // refuse to delete.
    std::filesystem::rename(root_ / "other", replaced->path);
    EXPECT_FALSE(remove_reserved_file(*replaced));
    EXPECT_EQ(read_file(root_ / "b.bin"), "someone else's");

    const auto linked = reserve_download_file(root_, "c.bin");
    ASSERT_TRUE(linked.has_value());
    std::filesystem::rename(linked->path, root_ / "elsewhere" / "c.bin");
    // The reserved file still exists, now reachable through a link at its old path. The link is
    // still refused and stays in place.
    std::filesystem::create_symlink(root_ / "elsewhere" / "c.bin", linked->path);
    EXPECT_FALSE(remove_reserved_file(*linked));
    EXPECT_TRUE(std::filesystem::is_symlink(linked->path));
}

TEST_F(DownloadFileReservation, FailsWithTheSystemsTextWhenTheFolderIsMissing) {
    const auto reserved = reserve_download_file(root_ / "missing", "a.txt");
    ASSERT_FALSE(reserved.has_value());
    // The error carries the system's message for a missing folder rather than a fixed text of its
    // own.
    EXPECT_NE(reserved.error().find("No such file or directory"), std::string::npos) << reserved.error();
}

}  // namespace
}  // namespace kvshell
