/*
 * Tests how the web view's profile folder is located from the environment and how
 * ensure_profile_folder creates it. Missing parents are made, and every folder the call makes
 * comes out 0700 whatever the umask. Folders it did not make keep their mode, and an existing
 * folder is tightened only when it is a real folder owned by this user. Each creation test works
 * under the fixture's own temporary root, and failures are checked against the system's error
 * text.
 */
#include "shell/webview_profile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "harness/child_process.hpp"
#include "harness/fake_environment.hpp"

namespace kvshell {
namespace {

struct FolderCase {
    const char* name;
    korvessa::testing::EnvironmentTable environment;
    std::filesystem::path expected;
};

// XDG_DATA_HOME counts only when set, non-empty and absolute; otherwise the folder falls back to
// HOME/.local/share, with the application id appended in every case.
TEST(WebviewProfileFolder, FollowsTheDataHomeThenTheHomeFolder) {
    const FolderCase cases[] = {
        {"data home wins", {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/com.korvessa.desktop"},
        {"home without data home", {{"HOME", "/home/u"}}, "/home/u/.local/share/com.korvessa.desktop"},
        {"empty data home",
         {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
         "/home/u/.local/share/com.korvessa.desktop"},
        {"relative data home",
         {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
         "/home/u/.local/share/com.korvessa.desktop"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webview_profile_folder(korvessa::testing::fake_environment(c.environment),
                                         "com.korvessa.desktop"),
                  c.expected)
            << c.name;
    }
}

class ProfileFolderCreation : public ::testing::Test {
protected:
    // Declared before root_ so that it is built first; root_ reads its path, and this member order
    // is what makes that read valid.
    korvessa::testing::TemporaryFolder folder_{"korvessa-profile"};
    const std::filesystem::path root_ = folder_.path();
};

TEST_F(ProfileFolderCreation, CreatesMissingParentsAndLeavesWhatExistsAlone) {
    const auto folder = root_ / "a" / "b" / "com.korvessa.desktop";
    ASSERT_TRUE(ensure_profile_folder(folder).has_value());
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    const auto occupied = root_ / "occupied";
    std::ofstream(occupied) << "kept";
    // A regular file already at the path still counts as success and is left as it was, so success
    // alone does not prove that a folder exists.
    EXPECT_TRUE(ensure_profile_folder(occupied).has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(occupied));
}

// Masking drops the file type bits, so modes compare as plain permission values.
std::filesystem::perms mode_of(const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

// The umask of this test process for the scope, then the previous one again.
class ScopedUmask {
public:
    // umask returns the mask it replaces, and the destructor puts it back, so even a failed ASSERT
    // inside the scope leaves the process's umask as it was.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

TEST_F(ProfileFolderCreation, EveryFolderItMakesIsTheUsersAloneWhateverTheUmask) {
    using std::filesystem::perms;
    constexpr perms owner_only = perms::owner_all;
    // The masks run from none to 0777, which would clear every bit, through 0277, which would
    // clear the owner's write. Every folder must still be 0700, so its mode cannot come from the
    // umask alone.
    for (const mode_t mask : {0000U, 0022U, 0002U, 0077U, 0277U, 0777U}) {
        SCOPED_TRACE(mask);
        // Each mask gets its own base, named by the mask's decimal value, so no run finds folders
        // an earlier run made.
        const auto base = root_ / std::to_string(mask);
        const auto folder = base / "share" / "com.korvessa.desktop";
        {
            // The block ends before the checks, so they and later iterations run under the
            // original umask.
            const ScopedUmask scoped(mask);
            ASSERT_TRUE(ensure_profile_folder(folder).has_value());
        }
        EXPECT_EQ(mode_of(base), owner_only);
        EXPECT_EQ(mode_of(base / "share"), owner_only);
        EXPECT_EQ(mode_of(folder), owner_only);
    }
}

TEST_F(ProfileFolderCreation, FoldersAboveTheProfileKeepTheirMode) {
    using std::filesystem::perms;
    const auto shared = root_ / "shared";
    std::filesystem::create_directory(shared);
    // A 0755 folder that the call did not make stands for a shared data folder.
    std::filesystem::permissions(shared, perms::owner_all | perms::group_read | perms::group_exec |
                                             perms::others_read | perms::others_exec);
    const auto before = mode_of(shared);

    // The first pass makes the profile and the second finds it in place; neither may change the
    // parent's mode.
    for (int start = 0; start < 2; ++start) {
        ASSERT_TRUE(ensure_profile_folder(shared / "com.korvessa.desktop").has_value());
        EXPECT_EQ(mode_of(shared), before);
        EXPECT_EQ(mode_of(shared / "com.korvessa.desktop"), perms::owner_all);
    }
}

// What is at the profile's path before a start, and what a start leaves there.
struct ExistingProfileCase {
    const char* name;
    mode_t mode;        // of the folder made in place of the profile (or of the link's target)
    bool linked;        // the profile's path is a symbolic link to that folder
    uid_t other_owner;  // 0: the folder is this user's
    // The permission bits the made folder must have afterwards.
    mode_t mode_after;
};

TEST_F(ProfileFolderCreation, AFolderOfTheUsersOwnIsMadePrivateAndNothingElseIsTouched) {
    // The tests run as root, so another user's folder is one handed to "nobody".
    constexpr uid_t nobody = 65534;
    // Only a real folder owned by this user is set to 0700, with its set-group-id and sticky bits
    // cleared as well. Through a link, or under another owner, the mode stays as it was, and the
    // call still succeeds.
    const ExistingProfileCase cases[] = {
        {"readable by all", 0755, false, 0, 0700},
        {"open to the group", 0770, false, 0, 0700},
        {"set-group-id and sticky", 03755, false, 0, 0700},
        {"without the owner's write", 0500, false, 0, 0700},
        {"private already", 0700, false, 0, 0700},
        {"a symbolic link to a readable folder", 0755, true, 0, 0755},
        {"another user's folder", 0755, false, nobody, 0755},
        {"a link to another user's folder", 0755, true, nobody, 0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's index in the array names a separate base for each case.
        const auto base = root_ / std::to_string(&c - cases);
        const auto profile = base / "com.korvessa.desktop";
        // For linked rows the real folder sits beside the profile path, which becomes the link to
        // it.
        const auto made = c.linked ? base / "elsewhere" : profile;
        std::filesystem::create_directories(made);
        ASSERT_EQ(::chmod(made.c_str(), c.mode), 0);
        if (c.other_owner != 0) {
            ASSERT_EQ(::chown(made.c_str(), c.other_owner, c.other_owner), 0);
        }
        if (c.linked) {
            std::filesystem::create_directory_symlink(made, profile);
        }

        ASSERT_TRUE(ensure_profile_folder(profile).has_value());
        struct stat after {};
        // made is the real folder in both layouts, so this reads its own mode and owner.
        ASSERT_EQ(::stat(made.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode_after);
        // The owner must be unchanged too: 0 for this user, who runs as root here, or nobody.
        EXPECT_EQ(after.st_uid, c.other_owner);
        // The link must survive rather than be replaced by a folder.
        EXPECT_EQ(std::filesystem::is_symlink(profile), c.linked);
    }
}

TEST_F(ProfileFolderCreation, AFolderThatCannotBeMadeIsNamedWithTheSystemsText) {
    std::ofstream(root_ / "file") << "not a folder";
    // Taken from std::errc so that the expected text is the platform's own message.
    const std::string not_a_folder = std::make_error_code(std::errc::not_a_directory).message();
    struct Row {
        std::filesystem::path profile;
        std::string error;
    };
    // The error names the profile, then the failing parent when it is a parent that could not be
    // made, then the system's text.
    const Row rows[] = {
        // The data folder is a file: the profile itself cannot be made.
        {root_ / "file" / "com.korvessa.desktop", "cannot create the web profile folder " +
                                                      (root_ / "file" / "com.korvessa.desktop").string() +
                                                      ": " + not_a_folder},
        // A folder above the profile cannot be made: both are named.
        {root_ / "file" / "share" / "com.korvessa.desktop",
         "cannot create the web profile folder " +
             (root_ / "file" / "share" / "com.korvessa.desktop").string() + ": " +
             (root_ / "file" / "share").string() + ": " + not_a_folder},
    };
    for (const auto& row : rows) {
        const auto created = ensure_profile_folder(row.profile);
        ASSERT_FALSE(created.has_value()) << row.profile;
        EXPECT_EQ(created.error(), row.error);
    }
}

}  // namespace
}  // namespace kvshell
