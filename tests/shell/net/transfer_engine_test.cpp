#include "shell/net/transfer_engine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "harness/fake_environment.hpp"
#include "harness/log_capture.hpp"
#include "harness/poll.hpp"
#include "harness/silent_server.hpp"
#include "shell/net/http_client.hpp"
#include "shell/tasks/async.hpp"
#include "shell/tasks/task_runtime.hpp"
#include "support/work_queue.hpp"

namespace kvshell {
namespace {

using namespace std::chrono_literals;
using korvessa::testing::SilentServer;

HttpClientOptions test_options() {
    HttpClientOptions options;
    options.environment = korvessa::testing::fake_environment({});
    return options;
}

// Counts the task frames that have gone, and tells when the one awaited has.
struct FrameCounter {
    std::atomic<int> freed{0};
    std::promise<void> first_freed;
};

// Shared with the frame, so that the counter outlives a frame freed on another thread.
struct CountsFrame {
    std::shared_ptr<FrameCounter> counter;
    ~CountsFrame() {
        if (++counter->freed == 1) {
            counter->first_freed.set_value();
        }
    }
};

// A request that the silent server never answers: it ends only when the engine stops.
Async<void> wait_for_answer(HttpClient client, std::string url, std::shared_ptr<FrameCounter> counter,
                            std::optional<std::string>& error) {
    const CountsFrame frame{std::move(counter)};
    auto head = co_await client.get(std::move(url), {}, nullptr, nullptr);
    error = head ? "answered" : head.error().message;
}

class EngineStop : public ::testing::Test {
protected:
    // Starts the task through `executor` and waits until its request has reached the server.
    void start_waiting_task(std::function<void(Job)> executor) {
        start_detached(wait_for_answer(HttpClient(*engine, test_options()), url, frames, error),
                       std::move(executor));
    }
    void wait_for_the_request() {
        ASSERT_TRUE(korvessa::testing::poll_until([&] { return silent.accepted() == 1; }, 30s));
    }

    SilentServer silent;
    const std::string url = silent.origin() + "/payload.msi";
    std::optional<TransferEngine> engine{std::in_place};
    std::shared_ptr<FrameCounter> frames = std::make_shared<FrameCounter>();
    std::optional<std::string> error;
};

// The shell's own order: the engine stops first, and the resumption it posts
// waits behind a busy worker's job until after the runtime is gone; the
// runtime's workers still run it, so the task finishes and its frame goes.
TEST_F(EngineStop, ThenTheRuntimeStillRunsTheResumptionsItQueued) {
    std::optional<TaskRuntime> runtime(std::in_place, 1);
    start_waiting_task(runtime->executor());
    wait_for_the_request();
    std::promise<void> busy;
    std::promise<void> release;
    runtime->spawn([&busy, held = release.get_future().share()] {
        busy.set_value();
        held.wait();
    });
    busy.get_future().wait();
    engine.reset();
    runtime.reset();
    release.set_value();
    ASSERT_EQ(frames->first_freed.get_future().wait_for(60s), std::future_status::ready)
        << "the task was stranded";
    EXPECT_EQ(error, "error sending request for url (" + url + ")");
}

// A runtime gone before the engine refuses the resumption: the task is freed, with a warning.
TEST_F(EngineStop, AfterTheRuntimeFreesTheTaskWhoseResumptionIsRefused) {
    korvessa::testing::install_test_logger();
    const korvessa::testing::StderrCapture capture;
    std::optional<TaskRuntime> runtime(std::in_place, 1);
    start_waiting_task(runtime->executor());
    wait_for_the_request();
    // The one worker takes this job once the task's first step is over and it waits.
    std::promise<void> first_step_over;
    runtime->spawn([&first_step_over] { first_step_over.set_value(); });
    first_step_over.get_future().wait();
    runtime.reset();
    engine.reset();  // the engine is told only once the wake has been posted or refused
    EXPECT_EQ(frames->freed, 1);
    EXPECT_EQ(error, std::nullopt) << "the task went on";
    EXPECT_EQ(capture.log_lines(),
              (std::vector<korvessa::testing::LogLine>{
                  {"WARN", "kvshell", "refused a job: the task runtime has shut down"}}));
}

// The end's resumption cannot be posted at the first try (the queue is out of
// memory) while the engine stops: it is posted again before the engine is gone.
TEST_F(EngineStop, PostsAgainAResumptionThatFailedWhileItEndedTheTransfers) {
    korvessa::WorkQueue<Job> steps;
    int posts = 0;
    start_waiting_task([&steps, &posts](Job job) {
        if (++posts == 2) {
            throw std::bad_alloc();
        }
        steps.push(std::move(job));
    });
    // The first step, on this thread: the task starts its request and waits.
    steps.pop().value()();
    wait_for_the_request();
    engine.reset();
    steps.close();
    while (auto step = steps.pop()) {
        (*step)();
    }
    EXPECT_EQ(posts, 3);
    EXPECT_EQ(frames->freed, 1) << "the task was stranded";
    EXPECT_EQ(error, "error sending request for url (" + url + ")");
}

}  // namespace
}  // namespace kvshell
