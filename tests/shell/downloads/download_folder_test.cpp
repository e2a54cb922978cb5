/*
 * Tests three steps of finding the download folder: parsing user-dirs.dirs text, choosing the
 * folder from a fake environment and the files it names, and creating a missing folder with
 * private permissions.
 */
#include "shell/downloads/download_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "harness/child_process.hpp"
#include "harness/fake_environment.hpp"

namespace kvshell {
namespace {

using korvessa::testing::fake_environment;

struct UserDirsCase {
    const char* name;
    std::string text;
    std::optional<std::filesystem::path> expected;
};

TEST(DownloadFolderInUserDirs, ReadsTheDownloadEntryOnly) {
    // Taken together, the cases show the rules. The value must be quoted and either absolute or
    // start with $HOME/, and $HOME is replaced by the given home. A value that is the home folder
    // itself yields nothing. A later entry overrides an earlier one, and the key must match
    // exactly. Leading blanks and comment lines are allowed.
    const UserDirsCase cases[] = {
        {"home relative", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", "/home/u/Fetched"},
        {"absolute", "XDG_DOWNLOAD_DIR=\"/data/in\"", "/data/in"},
        {"among others with a comment",
         "# written by a tool\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n",
         "/home/u/下载"},
        {"escaped quote", "XDG_DOWNLOAD_DIR=\"$HOME/a\\\"b\"", "/home/u/a\"b"},
        {"last one counts", "XDG_DOWNLOAD_DIR=\"$HOME/one\"\nXDG_DOWNLOAD_DIR=\"$HOME/two\"", "/home/u/two"},
        {"home itself turns it off", "XDG_DOWNLOAD_DIR=\"$HOME/\"", std::nullopt},
        {"home without slash", "XDG_DOWNLOAD_DIR=\"$HOME\"", std::nullopt},
        {"relative", "XDG_DOWNLOAD_DIR=\"Downloads\"", std::nullopt},
        {"unquoted", "XDG_DOWNLOAD_DIR=$HOME/x", std::nullopt},
        {"other key with the same start", "XDG_DOWNLOAD_DIRECTORY=\"$HOME/x\"", std::nullopt},
        {"no entry", "XDG_MUSIC_DIR=\"$HOME/Music\"", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // The home folder is passed in, so the cases do not depend on the real environment.
        EXPECT_EQ(download_folder_in_user_dirs(c.text, "/home/u"), c.expected) << c.name;
    }
}

class DownloadFolderFiles : public ::testing::Test {
protected:
    void write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    korvessa::testing::TemporaryFolder folder_{"korvessa-downloads"};
    const std::filesystem::path root_ = folder_.path();
};

TEST_F(DownloadFolderFiles, UsesTheConfiguredFolderElseDownloadsInTheHomeFolder) {
    const auto home = root_ / "home";
    std::filesystem::create_directories(home);
    const auto config = root_ / "config";
    const std::string home_text = home.string();
    const auto no_file = fake_environment({{"HOME", home_text}});
    // With no user-dirs.dirs file, the result is Downloads in the home folder.
    EXPECT_EQ(user_download_folder(no_file), home / "Downloads");

    write(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    // The same environment now gives Fetched, so the file is read on each call rather than cached.
    EXPECT_EQ(user_download_folder(no_file), home / "Fetched");

    write(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/elsewhere\"\n");
    EXPECT_EQ(
        user_download_folder(fake_environment({{"HOME", home_text}, {"XDG_CONFIG_HOME", config.string()}})),
        "/elsewhere");
    // A relative XDG_CONFIG_HOME does not count: the home folder's file is read.
    EXPECT_EQ(user_download_folder(fake_environment({{"HOME", home_text}, {"XDG_CONFIG_HOME", "config"}})),
              home / "Fetched");

    write(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n");
    // A config file that turns the entry off gives the Downloads fallback. The home folder's file,
    // which still says Fetched, is not consulted.
    EXPECT_EQ(
        user_download_folder(fake_environment({{"HOME", home_text}, {"XDG_CONFIG_HOME", config.string()}})),
        home / "Downloads");
}

TEST_F(DownloadFolderFiles, CreatesAMissingFolderPrivateAndLeavesAnExistingOneAlone) {
    const auto made = root_ / "home" / "Downloads";
    // The missing parent "home" is created as well, and both folders get mode 0700.
    ASSERT_TRUE(ensure_download_folder(made).has_value());
    struct stat status {};
    ASSERT_EQ(::stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(made.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    const auto existing = root_ / "shared";
    std::filesystem::create_directories(existing);
    // The mode is set explicitly, so the check does not depend on the umask.
    ASSERT_EQ(::chmod(existing.c_str(), 0755), 0);
    ASSERT_TRUE(ensure_download_folder(existing).has_value());
    ASSERT_EQ(::stat(existing.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);

    const auto file = root_ / "a-file";
    write(file, "x");
    // Fails both for a regular file and for a path below one.
    EXPECT_FALSE(ensure_download_folder(file).has_value());
    EXPECT_FALSE(ensure_download_folder(file / "below").has_value());
}

}  // namespace
}  // namespace kvshell
