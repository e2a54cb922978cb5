#include "shell/tasks/task_runtime.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/log_capture.hpp"
#include "harness/poll.hpp"
#include "harness/threads.hpp"
#include "shell/tasks/async.hpp"

namespace kvshell {
namespace {

TEST(TaskRuntime, WorkerCountOverrideMustBeAPositiveWholeNumberAndIsCapped) {
    const std::size_t processors =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, TaskRuntime::max_worker_count);
    const auto cap = TaskRuntime::max_worker_count;
    const struct {
        std::optional<std::string_view> value;
        std::size_t expected;
    } cases[] = {
        {std::nullopt, processors},
        {"3", 3},
        {"0", processors},
        {"-2", processors},
        {"two", processors},
        {"4x", processors},
        {"", processors},
        {"256", 256},
        {"257", cap},
        {"100000", cap},
        {"99999999999999999999999999", cap},
        {"99999999999999999999999999x", processors},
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
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0U);
}

// Tests and tools count the program's own workers by this name.
TEST(TaskRuntime, EveryWorkerCarriesTheWorkersName) {
    TaskRuntime runtime(2);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> names;
    int finished = 0;
    // Each job waits for the other, so that both workers report their name.
    for (int i = 0; i < 2; ++i) {
        runtime.spawn([&] {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::unique_lock lock(mutex);
            names.emplace_back(name);
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return names.size() == 2; });
            ++finished;
            changed.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    // The jobs use this frame's locals: they must be done before it goes.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return finished == 2; }));
    EXPECT_EQ(names, (std::vector<std::string>(2, TaskRuntime::worker_thread_name)));
}

// The process's address space in use now, from /proc/self/status (VmSize, in KiB).
rlim_t address_space_in_use() {
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "VmSize:") {
            rlim_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

// Runs in a child process whose address space leaves room for a few stacks only.
[[noreturn]] void start_every_worker_with_little_address_space() {
    const std::size_t threads_before = korvessa::testing::thread_count();
    const rlim_t room = address_space_in_use() + rlim_t{64} * 1024 * 1024;
    const rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        ::_exit(3);
    }
    try {
        TaskRuntime runtime(TaskRuntime::max_worker_count);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        // The workers that did start end again.
        const bool ended = korvessa::testing::poll_until(
            [&] { return korvessa::testing::thread_count() == threads_before; }, std::chrono::seconds(10));
        ::_exit(ended ? 0 : 2);
    }
    ::_exit(1);
}

TEST(TaskRuntime, WorkersTheSystemCannotStartAreReportedAndTheStartedOnesEnd) {
    EXPECT_EXIT(start_every_worker_with_little_address_space(), ::testing::ExitedWithCode(0),
                "^unable to start task worker [0-9]+ of 256: Resource temporarily unavailable\n$");
}

TEST(TaskRuntime, ATaskThatThrowsIsLoggedAndTheWorkerGoesOn) {
    korvessa::testing::install_test_logger();
    korvessa::testing::StderrCapture capture;
    TaskRuntime runtime(1);
    std::promise<void> next_ran;
    runtime.spawn([] { throw std::runtime_error("broken task"); });
    runtime.spawn([&next_ran] { next_ran.set_value(); });
    ASSERT_EQ(next_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const korvessa::testing::LogLine record{"ERROR", "kvshell", "task failed: broken task"};
    EXPECT_TRUE(korvessa::testing::poll_until(
        [&] { return capture.log_lines() == std::vector<korvessa::testing::LogLine>{record}; },
        std::chrono::seconds(5)));
}

// Where a test task waits: keeps its step, as a transfer does, until wake() posts it.
struct Parked {
    std::function<void()> wake;
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> awaiting) {
        wake = [awaiting, executor = awaiting.promise().executor, root = awaiting.promise().root] {
            executor(task_step_job(std::make_shared<TaskStep>(awaiting, root)));
        };
    }
    void await_resume() const noexcept {}
};

// Each frame holds a copy of `frames`: the frames are gone once it has expired.
Async<void> park(Parked& parked, std::shared_ptr<int> frames, bool& went_on) {
    co_await parked;
    went_on = frames != nullptr;
}

Async<void> outer_task(Parked& parked, std::shared_ptr<int> frames, bool& went_on) {
    co_await park(parked, frames, went_on);
}

// A step that comes once the runtime has shut down and run dry is refused: it
// frees its whole task (both frames of the nested one here) and says so.
TEST(TaskRuntime, AStepRefusedOnceItHasShutDownFreesItsTaskWithAWarning) {
    korvessa::testing::install_test_logger();
    for (const bool first_step : {true, false}) {
        SCOPED_TRACE(first_step ? "its first step" : "a resumption");
        const korvessa::testing::StderrCapture capture;
        Parked parked;
        auto frames = std::make_shared<int>();
        const std::weak_ptr<int> watched = frames;
        bool went_on = false;
        std::function<void(Job)> executor;
        {
            TaskRuntime runtime(1);
            executor = runtime.executor();
            if (!first_step) {
                start_detached(outer_task(parked, std::move(frames), went_on), executor);
                // The one worker takes this job once the task's first step is over.
                std::promise<void> first_step_over;
                runtime.spawn([&first_step_over] { first_step_over.set_value(); });
                first_step_over.get_future().wait();
                EXPECT_EQ(watched.use_count(), 2) << "both frames wait";
            }
        }
        if (first_step) {
            start_detached(outer_task(parked, std::move(frames), went_on), executor);
        } else {
            parked.wake();
        }
        EXPECT_TRUE(watched.expired()) << "the task's frames are left";
        EXPECT_FALSE(went_on);
        EXPECT_EQ(capture.log_lines(),
                  (std::vector<korvessa::testing::LogLine>{
                      {"WARN", "kvshell", "refused a job: the task runtime has shut down"}}));
    }
}

}  // namespace
}  // namespace kvshell
