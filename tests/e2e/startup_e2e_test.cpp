// Start-up of the real program on a private desktop against the loopback site:
// the banner, the site's page in the main window, the profile folder.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/child_process.hpp"
#include "harness/desktop_session.hpp"
#include "harness/program_process.hpp"
#include "harness/program_texts.hpp"
#include "harness/test_site.hpp"
#include "harness/x_windows.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto start_timeout = 30s;

class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        site_.serve("/index.html", "<!doctype html><title>site</title><p>korvessa test site</p>");
        site_.start();
    }

    // The real program on this desktop, with `extra` over the desktop's variables.
    ProgramOptions program_options(std::map<std::string, std::string> extra = {}) const {
        auto variables = desktop_.environment();
        extra.merge(variables);
        ProgramOptions options;
        options.environment = std::move(extra);
        return options;
    }

    DesktopSession desktop_;
    TestSite site_;
    XWindows windows_{desktop_.display()};
};

TEST_F(StartUp, WritesTheBannerFirstLoadsTheSiteAndOpensTheMainWindow) {
    ProgramProcess program(program_options());
    ASSERT_TRUE(program.wait_for_stderr(program_text::completion_record, start_timeout));

    const auto lines = program.stderr_lines();
    ASSERT_GE(lines.size(), 3U);
    const std::string stamp = R"(\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z INFO  korvessa_desktop\] )";
    const std::string rule(41, '=');
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + rule))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + R"(澜汐云帆桌面版 v4\.1\.11 启动中\.\.\.)")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + rule))) << lines[2];

    ASSERT_TRUE(site_.wait_for_request("/index.html", start_timeout));
    for (const auto& request : site_.requests()) {
        if (request.path == "/index.html") {
            EXPECT_EQ(request.method, "GET");
        }
    }

    const auto window = windows_.wait_for_title(program_text::window_title, start_timeout);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 800);
    EXPECT_TRUE(windows_.wait_for_viewable(window->id, true, start_timeout));
    EXPECT_TRUE(program.running());
}

TEST_F(StartUp, WarnLevelHidesTheBannerAndEveryInfoRecord) {
    ProgramProcess program(program_options({{"KORVESSA_LOG", "warn"}}));
    ASSERT_TRUE(windows_.wait_for_title(program_text::window_title, start_timeout));
    ASSERT_TRUE(site_.wait_for_request("/index.html", start_timeout));

    for (const auto& line : program.stderr_lines()) {
        EXPECT_EQ(line.find("启动中"), std::string::npos) << line;
        EXPECT_EQ(line.find(" INFO "), std::string::npos) << line;
    }
    EXPECT_TRUE(program.running());
}

// Started as "korvessa-desktop 2>&-": the records have nowhere to go, and
// nothing else changes. The page reports from its script that it has loaded.
// The program puts /dev/null on the free descriptor 2, so that no file it opens
// later gets the number and with it the records.
class ClosedStandardError : public StartUp {
protected:
    void SetUp() override {
        site_.serve("/index.html",
                    "<!doctype html><title>site</title><p>korvessa test site</p>"
                    "<script>addEventListener('load', () => fetch('/loaded'));</script>");
        site_.serve("/loaded", "ok", "text/plain");
        site_.start();
    }
};

TEST_F(ClosedStandardError, TheProgramStillLoadsTheSite) {
    auto options = program_options();
    options.stderr_closed = true;
    ProgramProcess program(std::move(options));
    ASSERT_TRUE(site_.wait_for_request("/loaded", start_timeout)) << "the page did not load";
    const auto window = windows_.wait_for_title(program_text::window_title, start_timeout);
    ASSERT_TRUE(window);
    EXPECT_TRUE(windows_.wait_for_viewable(window->id, true, start_timeout));
    EXPECT_TRUE(program.running());
    EXPECT_EQ(std::filesystem::read_symlink(fmt::format("/proc/{}/fd/2", program.pid())), "/dev/null");
}

// Where the web profile lands: below XDG_DATA_HOME, else below HOME's data folder.
struct ProfileCase {
    const char* name;
    bool data_home_set;
    std::filesystem::path relative;  // to the data home, or to HOME
    friend void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.name; }
};

class ProfileFolder : public StartUp, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileFolder, IsCreatedBeforeTheWindowShows) {
    const auto& c = GetParam();
    std::map<std::string, std::string> extra;
    if (!c.data_home_set) {
        extra["XDG_DATA_HOME"] = "";
    }
    ProgramProcess program(program_options(extra));
    ASSERT_TRUE(windows_.wait_for_title(program_text::window_title, start_timeout));
    const auto base = c.data_home_set ? program.data_home() : program.home();
    EXPECT_TRUE(std::filesystem::is_directory(base / c.relative)) << base / c.relative;
    if (!c.data_home_set) {
        EXPECT_FALSE(std::filesystem::exists(program.data_home() / program_text::identifier));
    }
}

INSTANTIATE_TEST_SUITE_P(Locations, ProfileFolder,
                         ::testing::Values(ProfileCase{"DataHome", true, program_text::identifier},
                                           ProfileCase{"HomeFallback", false,
                                                       std::filesystem::path(".local/share") /
                                                           program_text::identifier}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// With the usual umask, the profile folder and every folder made above it are
// the user's alone.
TEST_F(StartUp, TheProfileFolderAndTheFoldersMadeForItAre0700) {
    TemporaryFolder folder("korvessa-private");
    const auto data_home = folder.path() / "made" / "share";
    const mode_t previous_mask = ::umask(022);
    ProgramProcess program(program_options({{"XDG_DATA_HOME", data_home.string()}}));
    ::umask(previous_mask);
    ASSERT_TRUE(windows_.wait_for_title(program_text::window_title, start_timeout));
    for (const auto& made : {folder.path() / "made", data_home, data_home / program_text::identifier}) {
        ASSERT_TRUE(std::filesystem::is_directory(made)) << made;
        EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::mask,
                  std::filesystem::perms::owner_all)
            << made;
    }
}

// A profile location that cannot be made: a regular file stands in its way.
struct UnwritableCase {
    const char* name;
    const char* variable;  // set to `below` under the file
    const char* removed;   // unset so that `variable` decides
    const char* below;     // "": the variable names the file itself
    const char* profile;   // the profile's place under the variable's folder
    friend void PrintTo(const UnwritableCase& c, std::ostream* out) { *out << c.name; }
};

class UnwritableProfile : public StartUp, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableProfile, EndsStartUpWithExitCode101AndNamesThePath) {
    const auto& c = GetParam();
    TemporaryFolder folder("korvessa-blocked");
    const auto file = folder.path() / "not-a-folder";
    std::ofstream(file) << "a regular file";
    const bool parent_fails = !std::string(c.below).empty();
    const auto variable_folder = parent_fails ? file / c.below : file;

    ProgramProcess program(program_options({{c.variable, variable_folder.string()}, {c.removed, ""}}));
    ASSERT_EQ(program.wait_for_exit(start_timeout), 101);
    const auto lines = program.stderr_lines();
    ASSERT_FALSE(lines.empty());
    // The folder that could not be made is named beside the profile when it is not the profile.
    const auto profile = variable_folder / c.profile;
    const std::string failed = parent_fails ? variable_folder.string() + ": " : "";
    EXPECT_EQ(lines.back(), program_text::setup_failure + "cannot create the web profile folder " +
                                profile.string() + ": " + failed + "Not a directory");
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(program_text::completion_record), std::string::npos)
            << "the setup hook ran: " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Locations, UnwritableProfile,
                         ::testing::Values(UnwritableCase{"DataHomeIsAFile", "XDG_DATA_HOME",
                                                          "UNUSED_VARIABLE", "",
                                                          program_text::identifier.c_str()},
                                           UnwritableCase{"DataHome", "XDG_DATA_HOME", "UNUSED_VARIABLE",
                                                          "below", program_text::identifier.c_str()},
                                           UnwritableCase{"HomeFallback", "HOME", "XDG_DATA_HOME", "below",
                                                          ".local/share/com.korvessa.desktop"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace korvessa::testing
