/*
 * Tests TaskRuntime: how default_worker_count reads a worker-count override, that spawned tasks
 * run at once on separate workers, and that a task which throws is logged while its worker keeps
 * going.
 */
#include "shell/task_runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/log_capture.hpp"
#include "harness/poll.hpp"

namespace kvshell {
namespace {

TEST(TaskRuntime, WorkerCountOverrideMustBeAPositiveWholeNumber) {
    // hardware_concurrency may report 0, so the fallback is at least one worker.
    const auto processors = std::max(1U, std::thread::hardware_concurrency());
    const struct {
        std::optional<std::string_view> value;
        std::size_t expected;
    } cases[] = {
        {std::nullopt, processors}, {"3", 3},           {"0", processors}, {"-2", processors},
        {"two", processors},        {"4x", processors}, {"", processors},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TaskRuntime::default_worker_count(c.value), c.expected) << c.value.value_or("(unset)");
    }
}

TEST(TaskRuntime, TasksRunConcurrentlyOnTheWorkers) {
    TaskRuntime runtime(2);
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int finished = 0;
    std::set<std::thread::id> threads;
    // Each task waits for the other: both finish only when two workers run them at once.
    for (int i = 0; i < 2; ++i) {
        // With a single worker the first task would wait out its five seconds alone, and the test
        // would fail on the two-thread check.
        runtime.spawn([&] {
            std::unique_lock lock(mutex);
            ++started;
            threads.insert(std::this_thread::get_id());
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return started == 2; });
            ++finished;
            changed.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    // The tasks use this frame's locals: they must be done before it goes.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return finished == 2; }));
    EXPECT_EQ(threads.size(), 2U);
    // spawn never runs a task on the calling thread.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0U);
}

TEST(TaskRuntime, ATaskThatThrowsIsLoggedAndTheWorkerGoesOn) {
    korvessa::testing::install_test_logger();
    korvessa::testing::StderrCapture capture;
    TaskRuntime runtime(1);
    std::promise<void> next_ran;
    // With one worker, the second task running shows that the worker outlived the first task's
    // exception, which is logged as "task failed: " and its message.
    runtime.spawn([] { throw std::runtime_error("broken task"); });
    runtime.spawn([&next_ran] { next_ran.set_value(); });
    ASSERT_EQ(next_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const korvessa::testing::LogLine record{"ERROR", "kvshell", "task failed: broken task"};
    EXPECT_TRUE(korvessa::testing::poll_until(
        [&] { return capture.log_lines() == std::vector<korvessa::testing::LogLine>{record}; },
        std::chrono::seconds(5)));
}

}  // namespace
}  // namespace kvshell
