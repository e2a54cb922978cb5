// The embedded frontend in the real web engine: the tab-strip page served by
// the local asset origin, and the desktop-API script in pages of the loopback
// site. The pages' state is read back from what they write to the console.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness/desktop_session.hpp"
#include "harness/frontend_files.hpp"
#include "harness/program_process.hpp"
#include "harness/program_texts.hpp"
#include "harness/test_site.hpp"
#include "harness/x_windows.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The origin comes from a build definition, and every site URL in the expectations is built from
// it.
const std::string origin = KORVESSA_TEST_ORIGIN;
// Colours are compared in the rgb() form in which the pages report them.
const std::string red = "rgb(239, 68, 68)";
const std::string green = "rgb(16, 185, 129)";

// The JSON after `marker` in the page's console messages, in order.
std::vector<json> console_reports(const ProgramProcess& program, const std::string& marker) {
    // Every line is reread and reparsed on each call. A line that has the marker but no valid JSON
    // after it makes json::parse throw.
    std::vector<json> reports;
    for (const auto& line : program.stderr_lines()) {
        if (const auto at = line.find(marker); at != std::string::npos) {
            reports.push_back(json::parse(line.substr(at + marker.size())));
        }
    }
    return reports;
}

template <class Predicate>
json wait_for_report(const ProgramProcess& program, const std::string& marker, Predicate fits,
                     std::chrono::milliseconds timeout) {
    // The do-while makes at least one pass even with a zero timeout. Reports are tried in the
    // order they were logged, so a predicate that accepts anything returns the earliest one. A
    // report appearing after the last pass is missed, and the thrown error shows the latest report
    // to help diagnosis.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        for (const auto& report : console_reports(program, marker)) {
            if (fits(report)) {
                return report;
            }
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    const auto all = console_reports(program, marker);
    throw std::runtime_error(
        fmt::format("no fitting report; last: {}", all.empty() ? "none" : all.back().dump()));
}

// The program opens its window on the given URL. kvshell debug records are kept so tests can read
// the asset fallback messages.
ProgramOptions window_on(const std::string& url, const DesktopSession& desktop) {
    auto environment = desktop.environment();
    environment["KORVESSA_E2E_WINDOW_URL"] = url;
    environment["KORVESSA_LOG"] = "info,kvshell=debug";
    return ProgramOptions{.executable = KORVESSA_E2E_OPEN_URL_PROGRAM, .environment = environment};
}

// ---------------------------------------------------------------------------
// The tab-strip page at kvshell://localhost/index.html.

constexpr auto tab_page = "TAB PAGE ";

class TabStripPage : public ::testing::Test {
protected:
    // Members are built in declaration order: desktop_ first, then program_, which takes
    // desktop_'s environment, then x_, which takes its display.
    TabStripPage()
        : desktop_({.window_manager = true}),
          program_(window_on("kvshell://localhost/index.html", desktop_)),
          x_(desktop_.display()) {}
    ~TabStripPage() override { program_.terminate(); }

    // The page has no bridge until page commands are carried; its call then
    // fails after its 100 checks of 50 ms.
    std::string create_tab_failure(const json& report) const {
        // With a bridge present, the error text is not fixed, so an empty string tells the caller
        // to skip the exact-text check. Without a bridge, the not-ready text is expected.
        return report.at("bridge").get<bool>() ? "" : "创建 tab 失败: Error: kvshell 脚本接口尚未就绪";
    }

    json wait_for(const std::function<bool(const json&)>& fits) const {
        return wait_for_report(program_, tab_page, fits, 30s);
    }

    // A failed ASSERT here returns from press only. Calling tests see no keys sent and then time
    // out in wait_for.
    void press(const std::string& keys) {
        const auto window = x_.wait_for_title(program_text::window_title, 30s);
        ASSERT_TRUE(window.has_value());
        // A click in the empty area below the strip gives the page the keyboard.
        x_.move_pointer(window->x + window->width / 2, window->y + window->height / 2);
        x_.click(1);
        x_.keys({keys});
    }

    DesktopSession desktop_;
    ProgramProcess program_;
    XWindows x_;
};

// nextTabId is 2 after the first attempt, even though the attempt failed and the list stays empty.
TEST_F(TabStripPage, ShowsTheFailedFirstTabAndKeepsItsListEmpty) {
    const auto first = wait_for([](const json&) { return true; });
    EXPECT_EQ(first.at("title"), "澜汐云帆");
    EXPECT_EQ(first.at("api"), KORVESSA_TEST_HOST);
    EXPECT_EQ(first.at("version"), "v4.1.11");
    EXPECT_EQ(first.at("url"), "kvshell://localhost/index.html");

    const auto failed = wait_for([](const json& report) {
        return report.at("status").get<std::string>().starts_with("创建 tab 失败: ");
    });
    const auto expected = create_tab_failure(failed);
    if (!expected.empty()) {
        EXPECT_EQ(failed.at("status"), expected);
    }
    // The status must carry an error text after the prefix, whatever that text is.
    EXPECT_GT(failed.at("status").get<std::string>().size(), std::string("创建 tab 失败: ").size());
    EXPECT_EQ(failed.at("dot"), red);
    EXPECT_EQ(failed.at("tabs"), 0);
    EXPECT_EQ(failed.at("nextTabId"), 2);
    EXPECT_TRUE(program_.wait_for_stderr("CONSOLE ERROR create_tab 失败: ", 5s).has_value());
}

TEST_F(TabStripPage, RefusesToCloseTheLastTabAndTriesANewTabOnControlT) {
    (void)wait_for([](const json& report) {
        return report.at("status").get<std::string>().starts_with("创建 tab 失败: ");
    });
    press("ctrl+w");
    // Ctrl+W is refused even though the list is already empty.
    const auto refused =
        wait_for([](const json& report) { return report.at("status") == "至少保留一个标签页"; });
    EXPECT_EQ(refused.at("dot"), red);
    EXPECT_EQ(refused.at("tabs"), 0);

    press("ctrl+t");
    // nextTabId reaching 3 may be reported before the attempt fails, so the failure is waited for
    // separately.
    const auto tried = wait_for([](const json& report) { return report.at("nextTabId") == 3; });
    EXPECT_EQ(tried.at("tabs"), 0);
    const auto failed_again = wait_for([](const json& report) {
        return report.at("nextTabId") == 3 &&
               report.at("status").get<std::string>().starts_with("创建 tab 失败: ");
    });
    EXPECT_EQ(failed_again.at("tabs"), 0);
    EXPECT_EQ(failed_again.at("dot"), red);
}

TEST_F(TabStripPage, OriginAnswersWithTheStoredFileOrTheTabStripPage) {
    // The page reports its fetches as they finish. Waiting for all three avoids comparing a
    // partial map.
    const auto report = wait_for([](const json& candidate) { return candidate.at("fetched").size() == 3; });
    const auto& fetched = report.at("fetched");
    EXPECT_EQ(fetched.at("/preload.js"),
              (json{{"status", 200}, {"type", "text/javascript"}, {"start", "// 澜汐云帆桌面版: the"}}));
    for (const char* path : {"/preload", "/a/b/"}) {
        EXPECT_EQ(fetched.at(path),
                  (json{{"status", 200}, {"type", "text/html"}, {"start", "<!DOCTYPE html>"}}))
            << path;
    }
    // Requests run side by side, so each one's records are picked out by its path.
    std::vector<std::string> records;
    // The three messages are the fallbacks tried for the /preload request, in the order tried.
    // Their order is kept because they come from one request.
    std::ranges::copy_if(log_messages(program_.stderr_lines()), std::back_inserter(records),
                         [](const std::string& message) { return message.starts_with("Asset `preload`"); });
    EXPECT_EQ(records, (std::vector<std::string>{
                           "Asset `preload` not found; fallback to preload.html",
                           "Asset `preload` not found; fallback to preload/index.html",
                           "Asset `preload` not found; fallback to index.html",
                       }));
}

TEST(LocalAssetOrigin, AnswersNotFoundWhenNotEvenTheIndexPageIsStored) {
    DesktopSession desktop;
    auto options = window_on("kvshell://localhost/index.html", desktop);
    options.environment["KORVESSA_E2E_NO_ASSETS"] = "1";
    ProgramProcess program(std::move(options));
    // The report here is a bare JSON string rather than an object, so it is compared to text
    // directly.
    const auto text = wait_for_report(
        program, "PLAIN PAGE ", [](const json&) { return true; }, 30s);
    EXPECT_EQ(text, "Asset `index.html` not found");
    program.terminate();
}

std::string read_test_page(const std::string& name) {
    // The page is read from the source tree. A missing file yields an empty string rather than an
    // error.
    std::ifstream in(std::string(KORVESSA_SOURCE_DIR) + "/tests/e2e/pages/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tab-strip page from the site, with a stand-in bridge that answers every
// command put in before the page's own script.
TEST(TabStripPageWithABridge, OpensSwitchesAndClosesTabs) {
    DesktopSession desktop;
    TestSite site;
    auto page = built_frontend_file("index.html");
    // The offset of 6 is the length of "<head>". The cases script is placed right after that tag,
    // so it runs before any of the page's own scripts.
    page.insert(page.find("<head>") + 6, R"(<script src="/tab_page_cases.js"></script>)");
    site.serve("/index.html", page);
    site.serve("/tab_page_cases.js", read_test_page("tab_page_cases.js"), "text/javascript; charset=utf-8");
    site.start();
    ProgramProcess program(window_on(origin + "/index.html", desktop));
    const auto report = wait_for_report(
        program, "TAB CASES ", [](const json&) { return true; }, 30s);
    program.terminate();

    // In strip lists, a trailing * marks the active entry, as the later steps show, for example
    // tab-2* after switch_tab 2.
    EXPECT_EQ(report.at("first"), (json{{"strip", {"tab-1*", "tabNew"}},
                                        {"status", {{"text", "已连接"}, {"dot", green}}},
                                        {"title", "首页"},
                                        {"url", origin + "/index.html"}}));
    // The placeholder top and the first tab's y are both 40, so the tab area begins below a 40 px
    // strip.
    EXPECT_EQ(report.at("placeholder"), (json{{"top", 40}, {"filled", true}}));
    auto first_args = report.at("firstArgs");
    EXPECT_TRUE(report.at("firstArgsFitArea").get<bool>());
    // Width and height depend on the window size. firstArgsFitArea checks them instead.
    first_args.erase("width");
    first_args.erase("height");
    EXPECT_EQ(first_args,
              (json{{"tabId", 1}, {"url", origin + "/index.html"}, {"title", "首页"}, {"x", 0}, {"y", 40}}));
    EXPECT_EQ(report.at("titles"), (json::array({"首页", "首页", "搜索", "我的订阅", "订阅详情", "登录",
                                                 "搜索", "page", "新标签", "新标签"})));
    // The title is escaped when it goes into markup: <, > and & become entities, while quotes stay
    // as they are.
    EXPECT_EQ(report.at("rendered"),
              (json{{"text", "<b>&\"'"}, {"html", "&lt;b&gt;&amp;\"'"}, {"close", "关闭"}}));
    EXPECT_EQ(report.at("afterNew"),
              (json{{"strip", {"tab-1", "tab-2", "tab-3*", "tabNew"}}, {"title", "登录"}}));
    const json inactive_side = "1px solid rgb(209, 213, 219)";
    const json active_side = "1px solid rgb(37, 99, 235)";
    EXPECT_EQ(report.at("borders"),
              (json::array({json::array({inactive_side, inactive_side, inactive_side, inactive_side}),
                            json::array({active_side, active_side, active_side, active_side})})));
    EXPECT_EQ(report.at("afterSwitch"), (json::array({"tab-1", "tab-2*", "tab-3", "tabNew"})));
    EXPECT_EQ(report.at("afterCloseMiddle"), (json::array({"tab-1", "tab-3*", "tabNew"})));
    // Closing an unknown tab leaves the strip unchanged and adds no call.
    EXPECT_EQ(report.at("afterUnknown"), (json::array({"tab-1", "tab-3*", "tabNew"})));
    // Closing the active last tab makes tab 1 active. The calls list records that as switch_tab 1.
    EXPECT_EQ(report.at("afterCloseLast"), (json::array({"tab-1*", "tabNew"})));
    EXPECT_EQ(report.at("onlyTab"), (json{{"strip", {"tab-1*", "tabNew"}},
                                          {"status", {{"text", "至少保留一个标签页"}, {"dot", red}}}}));
    const auto call = [](const char* command, int tab) { return json{{"command", command}, {"tabId", tab}}; };
    EXPECT_EQ(report.at("calls"),
              (json::array({call("create_tab", 1), call("create_tab", 2), call("create_tab", 3),
                            call("switch_tab", 2), call("close_tab", 2), call("switch_tab", 3),
                            call("close_tab", 3), call("switch_tab", 1)})));
    // Shift+W and Shift+T are not handled and make no calls. A plain T is handled and opens tab 4.
    EXPECT_EQ(report.at("keys"), (json{{"shiftW", false},
                                       {"shiftT", false},
                                       {"afterShifted", {{"tabs", 1}, {"calls", 0}}},
                                       {"t", true},
                                       {"afterT", {"tab-1", "tab-4*", "tabNew"}}}));
}

// ---------------------------------------------------------------------------
// The desktop-API script in pages of the site.

constexpr auto preload_report = "PRELOAD ";

class PreloadScript : public ::testing::Test {
protected:
    // The site is started before any test builds the program, so its first page load is answered.
    PreloadScript() {
        site_.serve("/preload.js", built_frontend_file("preload.js"), "text/javascript; charset=utf-8");
        site_.serve("/preload_cases.js", read_test_page("preload_cases.js"),
                    "text/javascript; charset=utf-8");
        site_.serve("/desktop.html", page("desktop"));
        site_.serve("/browser.html", page("browser"));
        site_.start();
    }

    // The cases' script first records what the rewrites hand on, then the desktop-API script.
    static std::string page(const std::string& mode) {
        // pageMode is set before either script runs. The cases script loads ahead of preload.js,
        // so its wrappers record what the desktop-API script passes on.
        return fmt::format(
            R"(<!doctype html><html><head><meta charset="utf-8"><script>window.pageMode = "{}";</script>)"
            R"(<script src="/preload_cases.js"></script><script src="/preload.js"></script></head>)"
            R"(<body><p id="links"></p></body></html>)",
            mode);
    }

    // The program stays on the page until the test ends.
    json run_page(const std::string& path) {
        // emplace replaces any earlier program. Each test here calls run_page once.
        program_.emplace(window_on(origin + path, desktop_));
        return wait_for_report(
            *program_, preload_report, [](const json&) { return true; }, 30s);
    }

    bool console_has(const std::string& text) const {
        return std::ranges::any_of(program_->stderr_lines(),
                                   [&text](const std::string& line) { return line.contains(text); });
    }

    DesktopSession desktop_;
    TestSite site_;
    std::optional<ProgramProcess> program_;
};

TEST_F(PreloadScript, WithOnlyTheInternalBridgeEachCommandTakesItsFailureBranch) {
    // The desktop page has only the internal bridge. desktopInfo is still filled, while each
    // command call fails with a TypeError.
    const auto report = run_page("/desktop.html");
    EXPECT_EQ(report.at("desktopInfo"),
              (json{{"version", "4.1.11"}, {"platform", "kvshell"}, {"apiBase", origin}}));
    EXPECT_EQ(report.at("apiBase"), origin);
    EXPECT_EQ(report.at("isDesktop"), true);
    EXPECT_EQ(report.at("version"), "unknown");
    EXPECT_TRUE(report.at("updates").get<std::string>().starts_with("error: TypeError"))
        << report.at("updates");
    EXPECT_TRUE(console_has("CONSOLE ERROR getVersion failed: TypeError"));
    EXPECT_TRUE(console_has("CONSOLE ERROR checkUpdates failed: TypeError"));
    EXPECT_TRUE(console_has("CONSOLE LOG 澜汐云帆桌面版 preload 已加载, API_BASE: " + origin));

    // fetch: site-relative texts go to the site; always with its cookies, in the caller's own options.
    EXPECT_EQ(report.at("fetch"), (json::array({
                                      {{"input", origin + "/api/x"}, {"credentials", "include"}},
                                      {{"input", "//cdn/x"}, {"credentials", "include"}},
                                      {{"input", "https://other/x"}, {"credentials", "include"}},
                                  })));
    // The caller's own options object ends up with credentials set to include.
    EXPECT_EQ(report.at("callerOptions"), "include");
    // XHR addresses are rewritten the same way as fetch: only the site-relative one gains the
    // origin.
    EXPECT_EQ(report.at("xhr"), (json::array({origin + "/api/y", "//cdn/y", "https://other/y"})));

    // Links: external ones go to openExternal and stop there; the site's and
    // http://localhost's stay in the window, the click going on as usual.
    EXPECT_EQ(report.at("clicks"),
              (json::array({
                  {{"href", "https://other.example/x"}, {"reachedPage", false}, {"prevented", true}},
                  {{"href", origin + "/page"}, {"reachedPage", true}, {"prevented", false}},
                  {{"href", "http://localhost:8080/x"}, {"reachedPage", true}, {"prevented", false}},
                  {{"href", origin + "/landed"}, {"reachedPage", true}, {"prevented", true}},
              })));
    EXPECT_EQ(report.at("external"), (json::array({"https://other.example/x", "https://other.example/w"})));
    EXPECT_TRUE(console_has("CONSOLE ERROR openExternal failed: TypeError"));
    // window.open: external -> openExternal and null; no URL or another scheme -> the page's own.
    EXPECT_EQ(report.at("openReturns"), (json::array({nullptr, "page's own", "page's own"})));
    // The page's own window.open gets no URL in one case and the ftp address in the other.
    EXPECT_EQ(report.at("pageOpen"), (json::array({{{"url", nullptr}}, {{"url", "ftp://files.example/x"}}})));
    // The _blank link of the site went to its address in this window.
    EXPECT_TRUE(site_.wait_for_request("/landed", 10s));
}

TEST_F(PreloadScript, WithoutEitherShellObjectThePageIsInBrowserMode) {
    // The browser page provides neither shell object, so every desktop value takes its browser
    // fallback.
    const auto report = run_page("/browser.html");
    EXPECT_EQ(report.at("bridge"), false);
    EXPECT_EQ(report.at("isDesktop"), false);
    EXPECT_EQ(report.at("version"), "browser");
    EXPECT_EQ(report.at("updates"), "browser mode");
    // openExternal opens a browser window through the page's own window.open.
    EXPECT_EQ(report.at("pageOpen"),
              (json::array({{{"url", "https://other.example/z"}, {"target", "_blank"}}})));
}

}  // namespace
}  // namespace korvessa::testing
