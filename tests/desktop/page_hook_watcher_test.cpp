/*
 * Tests the page hook watcher. One run_watcher_cycle evaluates HOOK_PROBE_SCRIPT and, when that
 * evaluation succeeds, HOOK_REINJECT_SCRIPT. page_hook_watcher loops without end, calling
 * WatcherPacing::sleep before each cycle. run_watcher_for replaces sleep with a function that
 * records each nap and throws StopWatcher once the requested count is reached, which is how these
 * tests leave the loop.
 */
#include "desktop/page_hook_watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "desktop/page_scripts.hpp"
#include "harness/recording_shell.hpp"

namespace korvessa {
namespace {

using testing::RecordingShell;
using testing::RecordingWindow;

class WatcherTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingShell> shell_ = RecordingShell::create();
    std::shared_ptr<RecordingWindow> recording_ = shell_->add_window("main");
    // window_ wraps the same backend as recording_, so scripts evaluated through it show up in
    // recording_.
    kvshell::Window window_{recording_};
};

TEST_F(WatcherTest, AcceptedProbeIsFollowedByTheReinjection) {
    run_watcher_cycle(window_);

    EXPECT_EQ(recording_->evaluated_scripts(),
              (std::vector<std::string>{std::string(HOOK_PROBE_SCRIPT), std::string(HOOK_REINJECT_SCRIPT)}));
}

TEST_F(WatcherTest, RefusedProbeSkipsTheReinjection) {
    recording_->fail_operation("eval");

    run_watcher_cycle(window_);

    EXPECT_EQ(recording_->evaluated_scripts(), std::vector<std::string>{std::string(HOOK_PROBE_SCRIPT)});
}

struct StopWatcher {};

// What the loop had done each time it went to sleep.
struct Nap {
    std::chrono::milliseconds period;
    std::size_t evaluations_before;
};

std::vector<Nap> run_watcher_for(RecordingWindow& recording, kvshell::Window window, std::size_t naps) {
    std::vector<Nap> seen;
    WatcherPacing pacing;
    // Captures by reference; seen and naps outlive the loop because the exception ends it inside
    // this function.
    pacing.sleep = [&](std::chrono::milliseconds period) {
        // The call after the last recorded nap throws, so exactly naps entries are collected.
        if (seen.size() == naps) {
            throw StopWatcher{};
        }
        seen.push_back({period, recording.evaluated_scripts().size()});
    };
    try {
        page_hook_watcher(std::move(window), std::move(pacing));
    } catch (const StopWatcher&) {
    }
    return seen;
}

TEST_F(WatcherTest, EachCycleWaitsThreeSecondsBeforeItEvaluates) {
    const auto naps = run_watcher_for(*recording_, window_, 4);

    ASSERT_EQ(naps.size(), 4u);
    for (std::size_t cycle = 0; cycle < naps.size(); ++cycle) {
        EXPECT_EQ(naps[cycle].period, std::chrono::seconds(3));
        // The sleep comes before each cycle's evaluations: nap 0 sees 0 scripts and nap 3 sees 6.
        EXPECT_EQ(naps[cycle].evaluations_before, 2 * cycle) << "cycle " << cycle;
    }
    // The watcher evaluates the same two scripts at every cycle; nothing carries over.
    const auto scripts = recording_->evaluated_scripts();
    ASSERT_EQ(scripts.size(), 2 * naps.size());
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_EQ(scripts[i], i % 2 == 0 ? HOOK_PROBE_SCRIPT : HOOK_REINJECT_SCRIPT) << i;
    }
}

TEST_F(WatcherTest, KeepsProbingWhileTheShellRefusesEverything) {
    recording_->fail_operation("eval");

    const auto naps = run_watcher_for(*recording_, window_, 5);

    ASSERT_EQ(naps.size(), 5u);
    // A failing cycle evaluates only the probe, so 4 scripts have been evaluated before the fifth
    // nap.
    EXPECT_EQ(naps.back().evaluations_before, 4u);
    EXPECT_EQ(recording_->evaluated_scripts(), std::vector<std::string>(5, std::string(HOOK_PROBE_SCRIPT)));
}

}  // namespace
}  // namespace korvessa
