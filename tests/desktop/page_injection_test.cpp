/*
 * Tests inject_page_scripts, spawn_detached_thread and launch_detached_watcher. With a qualifying
 * main window, injection evaluates the desktop info script and then BLANK_HOOK_SCRIPT, logs one
 * line, and passes the window to a WatcherLauncher. The tests supply a recording launcher so the
 * order and the target window can be checked. Without such a window nothing is evaluated, logged
 * or launched. The thread tests read a spawned thread's pthread attributes and, in a death test,
 * shrink the address space so that creating a thread fails.
 */
#include "desktop/page_injection.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "desktop/page_scripts.hpp"
#include "harness/log_capture.hpp"
#include "harness/recording_shell.hpp"

namespace korvessa {
namespace {

using testing::RecordingShell;
using testing::RecordingWindow;
using testing::StderrCapture;

// The exact stderr message expected once the hook has been injected.
const std::string injected_record = "已注入 _blank 拦截器";

// Stands in for the watcher thread: notes which window it got and how many
// scripts had been evaluated by then.
struct LaunchRecord {
    std::vector<std::shared_ptr<kvshell::WindowBackend>> windows;
    std::vector<std::size_t> evaluations_before;
};

class InjectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::install_test_logger(); }

    WatcherLauncher recording_launcher(const std::shared_ptr<RecordingWindow>& observed) {
        // The launcher writes into launches_, a fixture member that outlives every call made
        // within a test.
        return [this, observed](kvshell::Window window) {
            launches_.windows.push_back(window.backend());
            // observed is null in the no-main-window cases, where 0 is recorded.
            launches_.evaluations_before.push_back(observed ? observed->evaluated_scripts().size() : 0);
        };
    }

    std::shared_ptr<RecordingShell> shell_ = RecordingShell::create();
    kvshell::ShellHandle handle_ = shell_->handle();
    LaunchRecord launches_;
};

TEST_F(InjectionTest, EvaluatesTheDesktopInfoThenTheHookThenLaunchesTheWatcher) {
    auto main = shell_->add_window("main");
    StderrCapture log;

    inject_page_scripts(handle_, recording_launcher(main));

    EXPECT_EQ(log.messages(), std::vector<std::string>{injected_record});
    const auto scripts = main->evaluated_scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], desktop_info_script("4.1.11"));
    EXPECT_NE(scripts[0].find("version: '4.1.11'"), std::string::npos);
    EXPECT_NE(scripts[0].find("v4.1.11 已就绪"), std::string::npos);
    EXPECT_EQ(scripts[1], BLANK_HOOK_SCRIPT);

    ASSERT_EQ(launches_.windows.size(), 1u);
    EXPECT_EQ(launches_.windows[0].get(), main.get());
    // A count of 2 shows the launcher ran after both evaluations, not between them.
    EXPECT_EQ(launches_.evaluations_before[0], 2u) << "the watcher starts after both evaluations";
}

TEST_F(InjectionTest, FailedEvaluationsDoNotStopTheWatcher) {
    auto main = shell_->add_window("main");
    main->fail_operation("eval");
    StderrCapture log;

    inject_page_scripts(handle_, recording_launcher(main));

    // Both evaluations are still attempted although each one fails.
    EXPECT_EQ(main->evaluated_scripts().size(), 2u);
    EXPECT_EQ(log.messages(), std::vector<std::string>{injected_record}) << "logged although the hook failed";
    EXPECT_EQ(launches_.windows.size(), 1u);
}

struct MissingMainWindow {
    std::string name;
    std::vector<std::string> window_labels;
    std::vector<std::string> main_webviews;  // empty: the window's own label only
};

class WithoutMainWindow : public InjectionTest, public ::testing::WithParamInterface<MissingMainWindow> {};

TEST_P(WithoutMainWindow, EvaluatesNothingLogsNothingAndLaunchesNoWatcher) {
    std::vector<std::shared_ptr<RecordingWindow>> windows;
    for (const auto& label : GetParam().window_labels) {
        windows.push_back(shell_->add_window(label));
        // Only the "main" window gets its webview labels overridden, and only when the case lists
        // some.
        if (label == "main" && !GetParam().main_webviews.empty()) {
            windows.back()->set_webview_labels(GetParam().main_webviews);
        }
    }

    StderrCapture log;

    inject_page_scripts(handle_, recording_launcher(nullptr));

    EXPECT_TRUE(log.messages().empty());
    for (const auto& window : windows) {
        EXPECT_TRUE(window->calls().empty()) << window->label();
    }
    EXPECT_TRUE(launches_.windows.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, WithoutMainWindow,
                         ::testing::Values(MissingMainWindow{"NoWindows", {}, {}},
                                           MissingMainWindow{"OtherLabel", {"settings"}, {}},
                                           MissingMainWindow{
                                               "MainHostsAnotherWebview", {"main"}, {"main", "side"}}),
                         [](const auto& test_case) { return test_case.param.name; });

struct ThreadFacts {
    std::size_t stack_bytes = 0;
    int detach_state = 0;
};

TEST(DetachedThread, RunsTheBodyDetachedWithATwoMebibyteStack) {
    // The shared_ptr keeps the promise alive inside the detached thread even after the test stops
    // waiting.
    auto seen = std::make_shared<std::promise<ThreadFacts>>();
    auto facts = seen->get_future();

    spawn_detached_thread([seen] {
        pthread_attr_t attributes;
        // pthread_getattr_np reports the running thread's actual attributes, including the stack
        // size it was created with.
        pthread_getattr_np(pthread_self(), &attributes);
        ThreadFacts own;
        pthread_attr_getstacksize(&attributes, &own.stack_bytes);
        pthread_attr_getdetachstate(&attributes, &own.detach_state);
        pthread_attr_destroy(&attributes);
        seen->set_value(own);
    });

    ASSERT_EQ(facts.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto own = facts.get();
    // 2 MiB is 2,097,152 bytes.
    EXPECT_EQ(own.stack_bytes, 2u * 1024 * 1024);
    EXPECT_EQ(own.detach_state, PTHREAD_CREATE_DETACHED);
}

// Leaves the process so little address space that no thread stack fits.
void starve_thread_stacks() {
    // The first field of statm is the total program size in pages, taken here as 4096-byte pages.
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlim_t in_use = static_cast<rlim_t>(pages) * 4096;
    // The soft and hard limits are set to current use plus 512 KiB, less than the 2 MiB stack a
    // watcher thread asks for.
    const rlimit limit{in_use + 512 * 1024, in_use + 512 * 1024};
    setrlimit(RLIMIT_AS, &limit);
}

TEST(WatcherLaunchDeathTest, ARefusedThreadIsFatal) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's own mappings need the address space this test takes away";
#endif
    // The threadsafe style runs the death test in a fresh child process, so the address-space
    // limit set inside EXPECT_EXIT applies only to that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto shell = RecordingShell::create();
    shell->add_window("main");
    auto window = *shell->handle().webview_window("main");

    // The child must exit with code 101 and write exactly this one line to stderr.
    EXPECT_EXIT(
        {
            starve_thread_stacks();
            launch_detached_watcher(window);
        },
        ::testing::ExitedWithCode(101), "^failed to spawn thread: Resource temporarily unavailable\n$");
}

}  // namespace
}  // namespace korvessa
