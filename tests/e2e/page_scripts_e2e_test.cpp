// The desktop-info object and the link hook in the real web engine: the program
// (or a variant of its start-up) shows test pages of the loopback site, the
// test clicks them with the X pointer, and the pages report back to the site
// what their own listeners saw. The hook's console messages come from the
// engine's console log on the program's standard error.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness/desktop_session.hpp"
#include "harness/program_process.hpp"
#include "harness/program_texts.hpp"
#include "harness/test_pages.hpp"
#include "harness/test_site.hpp"
#include "harness/x_windows.hpp"

namespace korvessa::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string origin = KORVESSA_TEST_ORIGIN;
const std::string index_url = origin + "/index.html";
const std::string hook_ready = "☀️ 拦截器已就绪 @ ";
const std::string desktop_ready = "☀️ 澜汐云帆桌面版 v4.1.11 已就绪";
const std::string desktop_info = R"({"version":"4.1.11","platform":"kvshell","apiBase":")" + origin +
                                 R"(","features":{"tray":true,"updater":true,"notification":true}})";

// How the page scripts reach the window.
enum class Start {
    program,         // the program itself: set-up runs before the site's page has loaded
    after_load,      // set-up's injection waits until the test page has loaded
    no_main_window,  // the program's set-up with its one window labelled "side"
};

std::filesystem::path executable_for(Start start) {
    switch (start) {
        case Start::program:
            return KORVESSA_E2E_PROGRAM;
        case Start::after_load:
            return KORVESSA_E2E_LATE_INJECTION_PROGRAM;
        case Start::no_main_window:
            return KORVESSA_E2E_NO_MAIN_WINDOW_PROGRAM;
    }
    return {};
}

// A test page: the probe script that reports clicks, and the case's markup.
std::string page(const std::string& body, const std::string& head = "") {
    return fmt::format(
        R"(<!doctype html><html><head><meta charset="utf-8">{}<script src="/probe.js"></script>)"
        R"(</head><body style="margin:0">{}</body></html>)",
        head, body);
}

// Every page the hook navigates to: one more link with target _blank.
const std::string landing_page =
    page(R"(<p style="margin:40px"><a id="hit" target="_blank" href="/landed/again">再来一次</a></p>)");

// The engine's mark of a console message:
// "[<url>:<line>:<column>: ]CONSOLE LOG <arguments joined by spaces>".
const std::string console_marker = "CONSOLE LOG ";
// What the probe writes to the console for the test itself: "<what> <page>".
const std::string probe_marker = "KORVESSA PROBE ";

// The pages' console messages, without the probe's own lines.
std::vector<std::string> console_messages(const std::vector<std::string>& lines) {
    std::vector<std::string> messages;
    for (const auto& line : lines) {
        if (const auto at = line.find(console_marker); at != std::string::npos) {
            auto message = line.substr(at + console_marker.size());
            if (!message.starts_with(probe_marker)) {
                messages.push_back(std::move(message));
            }
        }
    }
    return messages;
}

// The probe's console line "<what> <page>" as the test looks for it.
std::string probe_line(const std::string& what, const std::string& page) {
    return console_marker + probe_marker + what + " " + page;
}

// A watcher cycle may reach the blank document the window starts with before
// the site's page has come (a busy machine, a slow site); it hooks that document
// once and says so. What follows compares the other messages, in order.
const std::string blank_start_hooked = hook_ready + "about:blank";

// The start-up update check's first record, five seconds after set-up.
const std::string startup_check_record = "启动 5 秒后自动检查更新...";

std::vector<std::string> past_blank_start(const std::vector<std::string>& messages) {
    std::vector<std::string> rest;
    std::ranges::copy_if(messages, std::back_inserter(rest),
                         [](const std::string& message) { return message != blank_start_hooked; });
    return rest;
}

// The messages the link hook writes for an intercepted click or window.open.
std::vector<std::string> interceptions(const std::vector<std::string>& messages) {
    std::vector<std::string> found;
    std::ranges::copy_if(messages, std::back_inserter(found), [](const std::string& message) {
        return message.starts_with("☀️ 桌面版拦截 ") || message.starts_with("☀️ 拦截 ");
    });
    return found;
}

std::filesystem::path fresh_flag_path() {
    static std::atomic<int> counter = 0;
    return std::filesystem::temp_directory_path() / fmt::format("korvessa-inject-{}-{}", getpid(), ++counter);
}

// One desktop, one site and one program showing the site's /index.html.
class PageSession {
public:
    PageSession(Start start, const std::string& index_page)
        : start_(start),
          flag_(fresh_flag_path()),
          watcher_flag_(fresh_flag_path()),
          program_(launch(index_page)),
          x_(desktop_.display()) {}

    ~PageSession() {
        program_.terminate();
        (void)program_.wait_for_exit(10s);
        std::filesystem::remove(flag_);
        std::filesystem::remove(watcher_flag_);
    }

    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    ProgramProcess& program() { return program_; }

    // For Start::after_load: lets set-up inject once the test page has loaded;
    // a held watcher runs no cycle while the session lasts.
    void inject_when_loaded(bool hold_watcher) {
        (void)wait_for_report("loaded", "/index.html", 60s);
        if (!hold_watcher) {
            std::ofstream(watcher_flag_).put('\n');
        }
        std::ofstream(flag_).put('\n');
    }

    std::vector<json> reports() const { return posted_reports(site_); }

    // The first report of `kind` from `page` after the first `skip` reports.
    json wait_for_report(const std::string& kind, const std::string& from_page,
                         std::chrono::milliseconds timeout, std::size_t skip = 0) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            const auto all = reports();
            for (std::size_t i = skip; i < all.size(); ++i) {
                if (all[i].value("kind", "") == kind && all[i].value("page", "") == from_page) {
                    return all[i];
                }
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        throw std::runtime_error(fmt::format("no report '{}' from {}", kind, from_page));
    }

    // Pages the window asked for after the first `skip` requests to the site.
    std::vector<std::string> documents_requested(std::size_t skip) const {
        std::vector<std::string> paths;
        const auto all = site_.requests();
        for (std::size_t i = skip; i < all.size(); ++i) {
            const auto& path = all[i].path;
            if (all[i].method == "GET" && path != "/probe.js" && !path.starts_with("/desktop/")) {
                paths.push_back(path);
            }
        }
        return paths;
    }
    std::size_t request_count() const { return site_.requests().size(); }

    std::vector<std::string> console() const { return console_messages(program_.stderr_lines()); }

    // Waits for the probe's console line that `page` has loaded. The engine
    // writes it after every console message written before it.
    void wait_for_load_line(const std::string& page, std::chrono::milliseconds timeout) const {
        if (!program_.wait_for_stderr(probe_line("loaded", page), timeout)) {
            throw std::runtime_error("no load line from " + page);
        }
    }

    // Waits for the watcher's cycle `cycle` counted in `page`: a later event of
    // that document than anything it did before the cycle ran in it.
    bool wait_for_cycle(const std::string& page, int cycle, std::chrono::milliseconds timeout) const {
        return program_.wait_for_stderr(probe_line(fmt::format("cycle {}", cycle), page), timeout)
            .has_value();
    }
    void wait_for_console(const std::string& message, std::chrono::milliseconds timeout) const {
        if (!program_.wait_for_stderr("CONSOLE LOG " + message, timeout)) {
            throw std::runtime_error("no console message: " + message);
        }
    }

    // A real pointer click on #hit of a page that has reported its layout; the
    // page's report of that click.
    json click_hit(const std::string& loaded_page, const std::string& clicked_page) {
        const auto layout = wait_for_report("loaded", loaded_page, 30s);
        const auto skip = reports().size();
        const auto& hit = layout.at("hit");
        x_.run({"xdotool", "mousemove", "--window", std::to_string(window()),
                std::to_string(hit.at("x").get<int>()), std::to_string(hit.at("y").get<int>())});
        x_.click(1);
        return wait_for_report("click", clicked_page, 10s, skip);
    }

private:
    ProgramProcess launch(const std::string& index_page) {
        site_.serve("/index.html", index_page);
        site_.serve("/probe.js", read_test_page("probe.js"), "text/javascript; charset=utf-8");
        site_.server().Get(R"(/landed/.*)", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(landing_page, "text/html; charset=utf-8");
        });
        site_.server().Post(
            "/report", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
        site_.start();
        ProgramOptions options{.executable = executable_for(start_),

                               .environment = {{"DISPLAY", desktop_.display()}}};
        if (start_ == Start::after_load) {
            options.environment["KORVESSA_E2E_INJECT_FLAG"] = flag_.string();
            options.environment["KORVESSA_E2E_WATCHER_FLAG"] = watcher_flag_.string();
        }
        return ProgramProcess(std::move(options));
    }

    unsigned long window() {
        if (!window_) {
            const auto found = x_.wait_for_title(program_text::window_title, 30s);
            if (!found) {
                throw std::runtime_error("the program's window did not appear");
            }
            window_ = found->id;
        }
        return *window_;
    }

    Start start_;
    DesktopSession desktop_;
    TestSite site_;
    std::filesystem::path flag_;
    std::filesystem::path watcher_flag_;
    ProgramProcess program_;
    XWindows x_;
    std::optional<unsigned long> window_;
};

// ---------------------------------------------------------------------------
// One pointer click on #hit of /index.html, once the row's console message has come.

struct ClickCase {
    std::string name;
    std::string body;  // holds the element #hit
    std::string head = "";
    // The page's own listeners that ran, in order: none when the hook took the click.
    std::vector<std::string> listeners_ran = {};
    bool prevented = true;
    std::string opened = "not called";            // what the page's window.open call returned
    std::optional<std::string> landing = {};      // the page the window went to
    std::vector<std::string> interceptions = {};  // the hook's messages for the click
    // The console up to the click, and the desktop-info object the page sees.
    std::vector<std::string> console_before = {};
    std::string desktop = "undefined";
    // The console message the click waits for: by default the watcher's hook.
    std::string click_after = hook_ready + index_url;
    // For set-up's own document: the watcher runs no cycle until the case ends.
    bool watcher_held = false;
};

// Failure messages name the row, not its bytes.
void PrintTo(const ClickCase& row, std::ostream* out) {
    *out << row.name;
}

std::string at(const std::string& path) {
    return origin + path;
}

class PageClick : public ::testing::TestWithParam<ClickCase> {
protected:
    void run_case(Start start) {
        const auto& row = GetParam();
        PageSession session(start, page(row.body, row.head));
        if (start == Start::after_load) {
            session.inject_when_loaded(row.watcher_held);
        }
        session.wait_for_console(row.click_after, 60s);
        const auto before = session.console();
        EXPECT_EQ(past_blank_start(before), row.console_before);
        EXPECT_LE(std::ranges::count(before, blank_start_hooked), 1) << "the blank document is hooked once";

        const auto requests = session.request_count();
        const auto messages = session.console().size();
        const auto click = session.click_hit("/index.html", "/index.html");
        EXPECT_EQ(click.at("prevented"), row.prevented);
        EXPECT_EQ(click.at("ran"), json(row.listeners_ran));
        EXPECT_EQ(click.at("opened"), row.opened);
        EXPECT_EQ(click.at("desktop"), row.desktop);

        std::vector<std::string> expected_documents;
        if (row.landing) {
            const auto landed = session.wait_for_report("loaded", *row.landing, 10s);
            EXPECT_EQ(landed.at("history"), 2) << "the same window navigated, with a history entry";
            expected_documents.push_back(*row.landing);
            // One window's navigations reach the site in order (a later one ends
            // an earlier one): any other the click started came before the
            // landing's, and its console messages before the landing's load line.
            session.wait_for_load_line(*row.landing, 10s);
        } else {
            // The watcher's next cycle still in the clicked document: a navigation
            // the click had started would have been under way before it ran there.
            ASSERT_FALSE(row.watcher_held) << "a row without a landing needs the watcher's cycles";
            EXPECT_TRUE(session.wait_for_cycle("/index.html", click.at("cycles").get<int>() + 1, 10s))
                << "the window stayed on the clicked page for the watcher's next cycle";
        }
        EXPECT_EQ(session.documents_requested(requests), expected_documents);
        const auto after = session.console();
        EXPECT_EQ(interceptions({after.begin() + static_cast<std::ptrdiff_t>(messages), after.end()}),
                  row.interceptions);
    }
};

std::string blank_intercepted(const std::string& path) {
    return "☀️ 拦截 _blank: " + at(path);
}

const std::vector<std::string> untouched_link = {"body capture", "anchor", "body"};
const std::vector<std::string> untouched_button = {"body capture", "button", "body"};

std::vector<ClickCase> program_cases() {
    std::vector<ClickCase> rows = {
        {.name = "TextInsideBlankLink",
         .body =
             R"(<p style="margin:40px"><a target="_blank" href="/landed/text" data-own-listener="anchor">)"
             R"(<span id="hit" data-own-listener="span">一段文字</span></a></p>)",
         .landing = "/landed/text",
         .interceptions = {blank_intercepted("/landed/text")}},
        {.name = "ImageInsideBlankLink",
         .body =
             R"(<p style="margin:40px"><a target="_blank" href="/landed/image" data-own-listener="anchor">)"
             R"(<img id="hit" data-own-listener="image" width="120" height="80" alt="" src="data:image/svg+xml,)"
             R"(%3Csvg xmlns='http://www.w3.org/2000/svg' width='120' height='80'%3E)"
             R"(%3Crect width='120' height='80' fill='teal'/%3E%3C/svg%3E"></a></p>)",
         .landing = "/landed/image",
         .interceptions = {blank_intercepted("/landed/image")}},
        {.name = "BlankLinkWithoutHref",
         .body =
             R"(<p style="margin:40px"><a id="hit" target="_blank" data-own-listener="anchor">没有地址</a></p>)"},
        {.name = "UpperCaseBlankTarget",
         .body = R"(<p style="margin:40px"><a id="hit" target="_BLANK" href="/landed/upper")"
                 R"( data-own-listener="anchor">大写</a></p>)",
         .listeners_ran = untouched_link,
         .prevented = false},
        {.name = "NamedWindowTarget",
         .body = R"(<p style="margin:40px"><a id="hit" target="side" href="/landed/named")"
                 R"( data-own-listener="anchor">命名窗口</a></p>)",
         .listeners_ran = untouched_link,
         .prevented = false},
        // The web view's own navigation of the top window, not the hook's.
        {.name = "TopTarget",
         .body = R"(<p style="margin:40px"><a id="hit" target="_top" href="/landed/top")"
                 R"( data-own-listener="anchor">顶层</a></p>)",
         .listeners_ran = untouched_link,
         .prevented = false,
         .landing = "/landed/top"},
        {.name = "NoTargetUnderPageWideBlankDefault",
         .body =
             R"(<p style="margin:40px"><a id="hit" href="/landed/base" data-own-listener="anchor">默认</a></p>)",
         .head = R"(<base target="_blank">)",
         .listeners_ran = untouched_link,
         .prevented = false},
        {.name = "VectorGraphicsLink",
         .body =
             R"(<p style="margin:40px"><svg width="120" height="60"><a id="hit" target="_blank")"
             R"( href="/landed/svg" data-own-listener="svg link"><rect width="120" height="60" fill="teal"/>)"
             R"(</a></svg></p>)",
         .listeners_ran = {"body capture", "svg link", "body"},
         .prevented = false},
        // The walk passes the lower-case vector-graphics link and finds the HTML one.
        {.name = "VectorGraphicsLinkInsideBlankLink",
         .body =
             R"(<p style="margin:40px"><a target="_blank" href="/landed/outer" data-own-listener="anchor">)"
             R"(<svg width="120" height="60"><a id="hit" target="_blank" href="/landed/inner")"
             R"( data-own-listener="svg link"><rect width="120" height="60" fill="teal"/></a></svg></a></p>)",
         .landing = "/landed/outer",
         .interceptions = {blank_intercepted("/landed/outer")}},
        {.name = "OpenWithoutUrl",
         .body = R"(<p style="margin:40px"><button id="hit" data-own-listener="button")"
                 R"html( onclick="window.korvessaOpened = window.open()">打开</button></p>)html",
         .listeners_ran = untouched_button,
         .prevented = false,
         .opened = "null"},
        {.name = "OpenWithEmptyUrl",
         .body = R"(<p style="margin:40px"><button id="hit" data-own-listener="button")"
                 R"html( onclick="window.korvessaOpened = window.open('')">打开</button></p>)html",
         .listeners_ran = untouched_button,
         .prevented = false,
         .opened = "null"},
        {.name = "OpenWithRelativeUrl",
         .body = R"(<p style="margin:40px"><button id="hit" data-own-listener="button")"
                 R"( onclick="window.korvessaOpened = window.open('landed/open?from=relative', 'side',)"
                 R"html( 'width=200')">打开</button></p>)html",
         .listeners_ran = untouched_button,
         .prevented = false,
         .opened = "null",
         .landing = "/landed/open?from=relative",
         .interceptions = {"☀️ 拦截 open: landed/open?from=relative"}},
    };
    // Set-up reached the blank document the window starts with, so the site's
    // page has no desktop-info object and only the watcher hooked it.
    for (auto& row : rows) {
        row.console_before = {desktop_ready,
                              "☀️ 澜汐云帆桌面版 _blank 拦截器已激活 @ about:blank",
                              hook_ready + index_url};
    }
    return rows;
}

class ProgramPageClick : public PageClick {};

TEST_P(ProgramPageClick, ClickOnHookedSitePage) {
    run_case(Start::program);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramPageClick, ::testing::ValuesIn(program_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

// The document that set-up itself hooked, after the watcher's first cycle: two
// click listeners, and window.open replaced by the watcher's variant.
std::vector<ClickCase> set_up_document_cases() {
    const std::string activated = "☀️ 澜汐云帆桌面版 _blank 拦截器已激活 @ " + index_url;
    const std::vector<std::string> hooked_at_set_up = {desktop_ready, activated, hook_ready + index_url};
    return {
        // Before the watcher's first cycle only set-up's hook is in the page.
        {.name = "BlankLinkBeforeTheFirstWatcherCycle",
         .body = R"(<p style="margin:40px"><a id="hit" target="_blank" href="/landed/early">链接</a></p>)",
         .landing = "/landed/early",
         .interceptions = {"☀️ 桌面版拦截 _blank: " + at("/landed/early")},
         .console_before = {desktop_ready, activated},
         .desktop = desktop_info,
         .click_after = activated,
         .watcher_held = true},
        {.name = "OpenBeforeTheFirstWatcherCycle",
         .body =
             R"(<p style="margin:40px"><button id="hit" data-own-listener="button")"
             R"html( onclick="window.korvessaOpened = window.open('/landed/early')">打开</button></p>)html",
         .listeners_ran = untouched_button,
         .prevented = false,
         .opened = "null",
         .landing = "/landed/early",
         .interceptions = {"☀️ 桌面版拦截 window.open: /landed/early"},
         .console_before = {desktop_ready, activated},
         .desktop = desktop_info,
         .click_after = activated,
         .watcher_held = true},
        {.name = "BlankLinkMeetsBothListeners",
         .body = R"(<p style="margin:40px"><a id="hit" target="_blank" href="/landed/twice">链接</a></p>)",
         .landing = "/landed/twice",
         .interceptions = {"☀️ 桌面版拦截 _blank: " + at("/landed/twice"),
                           blank_intercepted("/landed/twice")},
         .console_before = hooked_at_set_up,
         .desktop = desktop_info},
        {.name = "OpenMeetsTheWatchersReplacement",
         .body =
             R"(<p style="margin:40px"><button id="hit" data-own-listener="button")"
             R"html( onclick="window.korvessaOpened = window.open('/landed/open')">打开</button></p>)html",
         .listeners_ran = untouched_button,
         .prevented = false,
         .opened = "null",
         .landing = "/landed/open",
         .interceptions = {"☀️ 拦截 open: /landed/open"},
         .console_before = hooked_at_set_up,
         .desktop = desktop_info},
        // Set-up's hook stands down, the watcher's first cycle installs its own.
        {.name = "PageThatSetsTheHookFlagItself",
         .body = R"(<p style="margin:40px"><a id="hit" target="_blank" href="/landed/flag">链接</a></p>)",
         .head = R"(<script>window.__KORVESSA_BLANK_HOOK__ = true;</script>)",
         .landing = "/landed/flag",
         .interceptions = {blank_intercepted("/landed/flag")},
         .console_before = {desktop_ready, hook_ready + index_url},
         .desktop = desktop_info},
    };
}

class SetUpDocumentClick : public PageClick {};

TEST_P(SetUpDocumentClick, ClickAfterTheFirstWatcherCycle) {
    run_case(Start::after_load);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetUpDocumentClick, ::testing::ValuesIn(set_up_document_cases()),
                         [](const auto& test_case) { return test_case.param.name; });

// ---------------------------------------------------------------------------

TEST(PageScripts, SetUpInjectsThenTheWatcherHooksTheSitePageAtItsFirstCycle) {
    PageSession session(Start::program, page(R"(<p>首页</p>)"));
    auto& program = session.program();
    ASSERT_TRUE(program.wait_for_stderr(program_text::injection_record, 60s));
    const auto injected = std::chrono::steady_clock::now();
    session.wait_for_console(hook_ready + index_url, 60s);
    EXPECT_GE(std::chrono::steady_clock::now() - injected, 2500ms)
        << "the watcher sleeps before its first cycle";
    // The first cycle that ran in the site's page hooked it (one on the blank
    // start document may have come before, while the page was on its way).
    EXPECT_EQ(session.wait_for_report("hooked", "/index.html", 30s).at("cycle"), 1);

    const auto messages = log_messages(program.stderr_lines());
    const std::vector<std::string> expected = {program_text::injection_record,
                                               program_text::completion_record};
    const auto found = std::ranges::search(messages, expected);
    EXPECT_FALSE(found.empty()) << "the injection record comes right before the completion record";
}

TEST(PageScripts, UrlChangeInTheSameDocumentAddsOneListenerAtTheNextCycle) {
    const std::string spa = R"(<script>
      (function () {
        var start = location.href, firstOpen = null;
        var timer = setInterval(function () {
          if (firstOpen === null && window.korvessaHookedUrl() === start) {
            firstOpen = window.open;
            history.pushState({}, '', '/spa/one');
          } else if (firstOpen !== null && window.korvessaHookedUrl() === location.href) {
            clearInterval(timer);
            korvessaReport({ kind: 'url change seen', openReplacedAgain: window.open !== firstOpen });
          }
        }, 50);
      })();
    </script>)";
    PageSession session(
        Start::program,
        page(R"(<p style="margin:40px"><a id="hit" target="_blank" href="/landed/spa">链接</a></p>)", spa));
    const auto seen = session.wait_for_report("url change seen", "/spa/one", 30s);
    EXPECT_EQ(seen.at("openReplacedAgain"), false);
    // One more cycle at the same address must change nothing.
    ASSERT_TRUE(session.wait_for_cycle("/spa/one", seen.at("cycles").get<int>() + 1, 10s));

    const auto requests = session.request_count();
    const auto messages = session.console().size();
    const auto click = session.click_hit("/index.html", "/spa/one");
    EXPECT_EQ(click.at("prevented"), true);
    (void)session.wait_for_report("loaded", "/landed/spa", 10s);
    // After any other navigation of the window, and after the click's messages.
    session.wait_for_load_line("/landed/spa", 10s);

    EXPECT_EQ(session.documents_requested(requests), std::vector<std::string>{"/landed/spa"})
        << "both listeners assign the same address; the window navigates once";
    const auto console = session.console();
    const std::vector<std::string> before(console.begin(),
                                          console.begin() + static_cast<std::ptrdiff_t>(messages));
    EXPECT_EQ(std::ranges::count(before, hook_ready + index_url), 1);
    EXPECT_EQ(std::ranges::count(before, hook_ready + at("/spa/one")), 1);
    EXPECT_EQ(interceptions({console.begin() + static_cast<std::ptrdiff_t>(messages), console.end()}),
              std::vector<std::string>(2, blank_intercepted("/landed/spa")));
}

TEST(PageScripts, ANewDocumentIsHookedWithinAWatcherPeriod) {
    PageSession session(
        Start::program,
        page(R"(<p style="margin:40px"><a id="hit" target="_blank" href="/landed/next">下一页</a></p>)"));
    session.wait_for_console(hook_ready + index_url, 60s);
    (void)session.click_hit("/index.html", "/index.html");

    (void)session.wait_for_report("loaded", "/landed/next", 30s);
    session.wait_for_console(hook_ready + at("/landed/next"), 30s);
    // A cycle comes every period: the first that ran in the new document hooked it.
    EXPECT_EQ(session.wait_for_report("hooked", "/landed/next", 10s).at("cycle"), 1);

    const auto requests = session.request_count();
    const auto click = session.click_hit("/landed/next", "/landed/next");
    EXPECT_EQ(click.at("prevented"), true);
    (void)session.wait_for_report("loaded", "/landed/again", 10s);
    EXPECT_EQ(session.documents_requested(requests), std::vector<std::string>{"/landed/again"});
}

TEST(PageScripts, WithoutMainWindowSetUpEvaluatesNothingAndStartsNoWatcher) {
    PageSession session(Start::no_main_window,
                        page(R"(<p style="margin:40px"><a id="hit" target="_blank" href="/landed/side")"
                             R"( data-own-listener="anchor">链接</a></p>)"));
    auto& program = session.program();
    ASSERT_TRUE(program.wait_for_stderr(program_text::completion_record, 60s));
    (void)session.wait_for_report("loaded", "/index.html", 30s);
    // Set-up would have started a watcher before it scheduled the start-up
    // check, whose pause is longer than a watcher period: by the program's own
    // clock a watcher's first cycle comes before this record.
    ASSERT_TRUE(program.wait_for_stderr(startup_check_record, 30s));

    const auto requests = session.request_count();
    const auto click = session.click_hit("/index.html", "/index.html");
    // Without the link hook the shell plug-in's page script takes the click: it
    // cancels it and asks its open command, which the access rule refuses.
    EXPECT_EQ(click.at("prevented"), true);
    EXPECT_EQ(click.at("ran"), json(untouched_link));
    EXPECT_EQ(click.at("desktop"), "undefined");
    // A navigation or a message that had not come before the program ended
    // cannot come after it.
    program.terminate();
    ASSERT_TRUE(program.wait_for_exit(30s).has_value());
    EXPECT_EQ(session.documents_requested(requests), std::vector<std::string>{});
    EXPECT_EQ(session.console(), std::vector<std::string>{});
    const auto messages = log_messages(program.stderr_lines());
    EXPECT_EQ(std::ranges::count(messages, program_text::injection_record), 0);
}

}  // namespace
}  // namespace korvessa::testing
