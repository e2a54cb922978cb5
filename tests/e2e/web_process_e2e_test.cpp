// The web engine's web process ending under the real program (killed as the
// out-of-memory killer would): the window loads the site's page again, and the
// watcher hooks it again, until the process has ended three times in a minute.
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness/desktop_session.hpp"
#include "harness/poll.hpp"
#include "harness/program_process.hpp"
#include "harness/test_pages.hpp"
#include "harness/test_site.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string index_url = std::string(KORVESSA_TEST_ORIGIN) + "/index.html";
const std::string ended_record =
    "the web process of window \"main\" ended (it crashed); loading " + index_url + " again";
const std::string given_up_record =
    "the web process of window \"main\" ended (it crashed), 3 times within 60 seconds; its page is not "
    "loaded again";

struct ProcessEntry {
    pid_t parent = 0;
    std::string name;
    char state = '?';
};

// Every process of the system from /proc/<pid>/stat: "pid (name) state ppid …".
std::map<pid_t, ProcessEntry> process_table() {
    std::map<pid_t, ProcessEntry> table;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) {
            continue;
        }
        ProcessEntry process;
        process.name = stat.substr(open + 1, close - open - 1);
        process.state = stat[close + 2];
        process.parent = static_cast<pid_t>(std::stol(stat.substr(close + 4)));
        table.emplace(static_cast<pid_t>(std::stol(name)), process);
    }
    return table;
}

// The live web processes among the descendants of `ancestor` (the engine may
// start them through a sandbox launcher). The kernel cuts names to 15 bytes.
std::set<pid_t> web_processes(pid_t ancestor) {
    const auto table = process_table();
    std::set<pid_t> found;
    for (const auto& [pid, process] : table) {
        if (process.name != "WebKitWebProces" || process.state == 'Z') {
            continue;
        }
        for (auto parent = process.parent; parent > 1;) {
            if (parent == ancestor) {
                found.insert(pid);
                break;
            }
            const auto up = table.find(parent);
            parent = up == table.end() ? 0 : up->second.parent;
        }
    }
    return found;
}

// The shell's records at `level` ("WARN " or "ERROR"), in order.
std::vector<std::string> shell_records(const std::vector<std::string>& lines, const std::string& level) {
    const std::string marker = level + " kvshell] ";
    std::vector<std::string> records;
    for (const auto& line : lines) {
        if (const auto at = line.find(marker); at != std::string::npos) {
            records.push_back(line.substr(at + marker.size()));
        }
    }
    return records;
}

class WebProcessEnd : public ::testing::Test {
protected:
    WebProcessEnd() {
        site_.serve("/index.html",
                    R"(<!doctype html><html><head><meta charset="utf-8">)"
                    R"(<script src="/probe.js"></script></head><body><p>首页</p></body></html>)");
        site_.serve("/probe.js", read_test_page("probe.js"), "text/javascript; charset=utf-8");
        site_.server().Post(
            "/report", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
        site_.start();
        program_.emplace(ProgramOptions{.environment = desktop_.environment()});
    }

    ~WebProcessEnd() override {
        if (program_->running()) {
            program_->terminate();
            (void)program_->wait_for_exit(10s);
        }
    }

    ProgramProcess& program() { return *program_; }

    std::size_t page_requests() const {
        return static_cast<std::size_t>(
            std::ranges::count_if(site_.requests(), [](const RecordedRequest& request) {
                return request.method == "GET" && request.path == "/index.html";
            }));
    }

    std::vector<json> reports() const { return posted_reports(site_); }

    // Whether the page reported `kind` after its first `skip` reports.
    bool wait_for_report(const std::string& kind, std::size_t skip) const {
        return poll_until(
            [&] {
                const auto all = reports();
                return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())),
                                   all.end(), [&](const json& report) {
                                       return report.value("kind", "") == kind &&
                                              report.value("page", "") == "/index.html";
                                   });
            },
            60s);
    }

    // Waits for the one web process of the program that is none of `gone`.
    std::optional<pid_t> wait_for_new_web_process(const std::set<pid_t>& gone) const {
        std::optional<pid_t> found;
        (void)poll_until(
            [&] {
                for (const auto pid : web_processes(program_->pid())) {
                    if (!gone.contains(pid)) {
                        found = pid;
                        return true;
                    }
                }
                return false;
            },
            60s);
        return found;
    }

    DesktopSession desktop_;
    TestSite site_;
    std::optional<ProgramProcess> program_;
};

TEST_F(WebProcessEnd, TheSitePageIsLoadedAndHookedAgainInTheSameWindow) {
    ASSERT_TRUE(wait_for_report("hooked", 0)) << "the site's page was never hooked";
    const auto web_process = wait_for_new_web_process({});
    ASSERT_TRUE(web_process);
    const auto requests = page_requests();
    const auto reported = reports().size();

    ASSERT_EQ(::kill(*web_process, SIGKILL), 0);

    ASSERT_TRUE(program().wait_for_stderr(ended_record, 60s));
    EXPECT_TRUE(wait_for_report("loaded", reported)) << "the page did not load again";
    EXPECT_TRUE(wait_for_report("hooked", reported)) << "the reloaded page was not hooked";
    EXPECT_EQ(page_requests(), requests + 1);
    EXPECT_EQ(shell_records(program().stderr_lines(), "WARN "), std::vector<std::string>{ended_record});
    EXPECT_TRUE(program().running());
}

TEST_F(WebProcessEnd, TheThirdEndWithinAMinuteLeavesTheWindowAsItIs) {
    ASSERT_TRUE(site_.wait_for_request("/index.html", 60s));
    std::set<pid_t> killed;
    for (std::size_t end = 1; end <= 3; ++end) {
        const auto web_process = wait_for_new_web_process(killed);
        ASSERT_TRUE(web_process) << "no web process before end " << end;
        // The page request of the load this process serves.
        ASSERT_TRUE(poll_until([&] { return page_requests() == end; }, 60s)) << "before end " << end;
        ASSERT_EQ(::kill(*web_process, SIGKILL), 0);
        killed.insert(*web_process);
    }
    // The record is written when the window has decided not to load the page.
    ASSERT_TRUE(program().wait_for_stderr(given_up_record, 60s));
    EXPECT_EQ(page_requests(), 3U);
    const auto lines = program().stderr_lines();
    EXPECT_EQ(shell_records(lines, "WARN "), std::vector<std::string>(2, ended_record));
    EXPECT_EQ(shell_records(lines, "ERROR"), std::vector<std::string>{given_up_record});

    // Any load would have reached the site before the program, told to end, has ended.
    program().terminate();
    ASSERT_TRUE(program().wait_for_exit(30s));
    EXPECT_EQ(page_requests(), 3U);
}

}  // namespace
}  // namespace korvessa::testing
