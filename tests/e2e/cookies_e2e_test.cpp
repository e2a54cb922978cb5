// Cookies in the web profile across a restart: a cookie with an expiry is kept,
// a session cookie ends with the process, as in a browser.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/child_process.hpp"
#include "harness/desktop_session.hpp"
#include "harness/files.hpp"
#include "harness/poll.hpp"
#include "harness/program_process.hpp"
#include "harness/program_texts.hpp"
#include "harness/test_site.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto timeout = 30s;

class Cookies : public ::testing::Test {
protected:
    void SetUp() override {
        // Every load of the page sets both cookies; the page then asks for
        // /seen, which carries what the engine holds.
        site_.server().Get("/index.html", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "kept=for-a-day; Max-Age=86400; Path=/; Secure");
            response.set_header("Set-Cookie", "visit=this-session; Path=/; Secure");
            response.set_content(
                "<!doctype html><title>site</title>"
                "<script>addEventListener('load', () => fetch('/seen'));</script>",
                "text/html; charset=utf-8");
        });
        site_.serve("/seen", "ok", "text/plain");
        site_.start();
    }

    // One run of the program on the shared profile, until its page has asked for /seen.
    std::unique_ptr<ProgramProcess> run_until_seen() {
        const std::size_t seen_before = requests_for("/seen").size();
        auto variables = desktop_.environment();
        variables["XDG_DATA_HOME"] = data_home_.path().string();
        ProgramOptions options;
        options.environment = std::move(variables);
        auto program = std::make_unique<ProgramProcess>(std::move(options));
        EXPECT_TRUE(poll_until([&] { return requests_for("/seen").size() > seen_before; }, timeout))
            << "the page did not load";
        return program;
    }

    std::vector<RecordedRequest> requests_for(const std::string& path) const {
        std::vector<RecordedRequest> found;
        for (auto& request : site_.requests()) {
            if (request.path == path) {
                found.push_back(std::move(request));
            }
        }
        return found;
    }

    static std::string cookie_header(const RecordedRequest& request) {
        const auto found = request.headers.find("Cookie");
        return found == request.headers.end() ? std::string() : found->second;
    }

    std::filesystem::path cookie_store() const {
        return data_home_.path() / program_text::identifier / "cookies.sqlite";
    }

    DesktopSession desktop_;
    TestSite site_;
    TemporaryFolder data_home_{"korvessa-cookies"};
};

TEST_F(Cookies, ACookieWithAnExpirySurvivesARestartAndASessionCookieDoesNot) {
    {
        const auto first = run_until_seen();
        ASSERT_FALSE(HasFailure());
        const auto index_requests = requests_for("/index.html");
        ASSERT_EQ(index_requests.size(), 1U);
        EXPECT_EQ(cookie_header(index_requests.front()), "") << "a fresh profile holds no cookie";
        const auto seen = cookie_header(requests_for("/seen").back());
        EXPECT_NE(seen.find("kept=for-a-day"), std::string::npos) << seen;
        EXPECT_NE(seen.find("visit=this-session"), std::string::npos) << seen;
        // Written to the store before the program is killed.
        ASSERT_TRUE(poll_until(
            [&] { return read_file(cookie_store()).find("for-a-day") != std::string::npos; }, timeout))
            << "no cookie in " << cookie_store();
        EXPECT_TRUE(first->running());
    }

    const auto second = run_until_seen();
    ASSERT_FALSE(HasFailure());
    const auto index_requests = requests_for("/index.html");
    ASSERT_EQ(index_requests.size(), 2U);
    const auto restarted = cookie_header(index_requests.back());
    EXPECT_NE(restarted.find("kept=for-a-day"), std::string::npos) << restarted;
    EXPECT_EQ(restarted.find("visit="), std::string::npos) << restarted;
}

TEST_F(Cookies, TheStoreSitsInThePrivateProfileFolder) {
    const auto program = run_until_seen();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(cookie_store()); }, timeout));
    EXPECT_EQ(
        std::filesystem::status(cookie_store().parent_path()).permissions() & std::filesystem::perms::mask,
        std::filesystem::perms::owner_all);
}

// The engine makes cookies.sqlite readable by all; a profile folder left 0755 by
// an earlier build is made private at start, so another user reads nothing.
TEST_F(Cookies, AProfileFolderThatOthersCouldEnterIsMadePrivateAtStart) {
    // Everything above the profile is open to others, as a home folder often is:
    // the profile folder alone has to keep them out.
    std::filesystem::permissions(
        data_home_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                               std::filesystem::perms::others_exec);
    const auto profile = data_home_.path() / program_text::identifier;
    std::filesystem::create_directory(profile);
    std::filesystem::permissions(
        profile, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                     std::filesystem::perms::others_exec);
    const auto beside = data_home_.path() / "beside.txt";
    std::ofstream(beside) << "readable by all";
    std::filesystem::permissions(
        beside, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                    std::filesystem::perms::group_read | std::filesystem::perms::others_read);

    const auto program = run_until_seen();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(
        poll_until([&] { return read_file(cookie_store()).find("for-a-day") != std::string::npos; }, timeout))
        << "no cookie in " << cookie_store();
    EXPECT_EQ(std::filesystem::status(profile).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms::owner_all);

    // The tests run as root, whom no mode stops: the reader is the user "nobody".
    const auto as_nobody = [](const std::filesystem::path& file) {
        return run_command(
            {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "cat", file.string()},
            {"PATH=" + inherited_path()});
    };
    const auto control = as_nobody(beside);
    ASSERT_EQ(control.exit_code, 0) << "the other user cannot read what is open to all";
    EXPECT_EQ(control.output, "readable by all");
    const auto cookies = as_nobody(cookie_store());
    EXPECT_NE(cookies.exit_code, 0);
    EXPECT_EQ(cookies.output.find("for-a-day"), std::string::npos);
    EXPECT_TRUE(program->running());
}

}  // namespace
}  // namespace korvessa::testing
