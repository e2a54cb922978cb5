#include "shell/webview_profile.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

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

TEST_F(ProfileFolderCreation, AFolderThatCannotBeMadeFailsWithTheSystemsText) {
    std::ofstream(root_ / "file") << "not a folder";
    const auto created = ensure_profile_folder(root_ / "file" / "com.korvessa.desktop");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), std::make_error_code(std::errc::not_a_directory).message());
}

}  // namespace
}  // namespace kvshell
