#include "shell/webview_profile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "harness/fake_environment.hpp"

namespace kvshell {
namespace {

struct FolderCase {
    const char* name;
    korvessa::testing::EnvironmentTable environment;
    std::filesystem::path expected;
};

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
    void SetUp() override {
        char pattern[] = "/tmp/korvessa-profile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::filesystem::path root_;
};

TEST_F(ProfileFolderCreation, CreatesMissingParentsAndLeavesWhatExistsAlone) {
    const auto folder = root_ / "a" / "b" / "com.korvessa.desktop";
    ASSERT_TRUE(ensure_profile_folder(folder).has_value());
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    const auto occupied = root_ / "occupied";
    std::ofstream(occupied) << "kept";
    EXPECT_TRUE(ensure_profile_folder(occupied).has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(occupied));
}

std::filesystem::perms mode_of(const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

// The umask of this test process for the scope, then the previous one again.
class ScopedUmask {
public:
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
    for (const mode_t mask : {0000U, 0022U, 0002U, 0077U, 0277U, 0777U}) {
        SCOPED_TRACE(mask);
        const auto base = root_ / std::to_string(mask);
        const auto folder = base / "share" / "com.korvessa.desktop";
        {
            const ScopedUmask scoped(mask);
            ASSERT_TRUE(ensure_profile_folder(folder).has_value());
        }
        EXPECT_EQ(mode_of(base), owner_only);
        EXPECT_EQ(mode_of(base / "share"), owner_only);
        EXPECT_EQ(mode_of(folder), owner_only);
    }
}

TEST_F(ProfileFolderCreation, FoldersThatExistKeepTheirMode) {
    using std::filesystem::perms;
    const auto shared = root_ / "shared";
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(shared, perms::owner_all | perms::group_read | perms::group_exec |
                                             perms::others_read | perms::others_exec);
    const auto before = mode_of(shared);

    ASSERT_TRUE(ensure_profile_folder(shared / "com.korvessa.desktop").has_value());
    EXPECT_EQ(mode_of(shared), before);
    EXPECT_EQ(mode_of(shared / "com.korvessa.desktop"), perms::owner_all);

    const auto existing = root_ / "existing";
    std::filesystem::create_directory(existing);
    std::filesystem::permissions(existing, perms::owner_all | perms::group_read | perms::group_exec);
    ASSERT_TRUE(ensure_profile_folder(existing).has_value());
    EXPECT_EQ(mode_of(existing), perms::owner_all | perms::group_read | perms::group_exec);
}

TEST_F(ProfileFolderCreation, AFolderThatCannotBeMadeFailsWithTheSystemsText) {
    std::ofstream(root_ / "file") << "not a folder";
    const auto created = ensure_profile_folder(root_ / "file" / "com.korvessa.desktop");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), std::make_error_code(std::errc::not_a_directory).message());
}

}  // namespace
}  // namespace kvshell
