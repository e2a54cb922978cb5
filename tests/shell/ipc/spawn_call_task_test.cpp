/*
 * Checks spawn_call_task, which runs a coroutine body for a PageCall as a shell job. When the body
 * throws, the error is logged as "task failed" and the call is rejected with "internal error:
 * ...". If the body already answered, that answer stands, since a reply is given once. run_jobs
 * drives the queued task to its end before the checks.
 */
#include "shell/ipc/spawn_call_task.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/log_capture.hpp"
#include "harness/recording_shell.hpp"

namespace kvshell {
namespace {

using korvessa::testing::LogLine;
using korvessa::testing::RecordingShell;
using korvessa::testing::StderrCapture;
using nlohmann::json;

// The reply callback owns this through a shared_ptr, and the mutex guards given, so the answers
// outlive the moved call.
struct Answers {
    std::mutex mutex;
    std::vector<std::pair<bool, json>> given;
};

Async<void> throws_before_answering(PageCall&) {
    throw std::runtime_error("the body broke");
    // co_return makes the function a coroutine, so the throw happens inside the task rather than
    // at the call site.
    co_return;
}

Async<void> answers_then_throws(PageCall& call) {
    call.reply.resolve(true);
    throw std::runtime_error("broke after its answer");
    co_return;
}

Async<void> answers(PageCall& call) {
    call.reply.resolve("fine");
    co_return;
}

TEST(SpawnCallTask, AThrowingBodyRejectsItsCallAndTheTasksGoOn) {
    korvessa::testing::install_test_logger();
    struct Case {
        Async<void> (*body)(PageCall&);
        std::pair<bool, json> answer;
        std::vector<LogLine> records;
    };
    const Case cases[] = {
        {throws_before_answering,
         {false, "internal error: the body broke"},
         {{"ERROR", "kvshell", "task failed: the body broke"}}},
        // One-shot: the answer given before the throw stands.
        {answers_then_throws, {true, true}, {{"ERROR", "kvshell", "task failed: broke after its answer"}}},
        {answers, {true, "fine"}, {}},
    };
    for (const auto& [body, answer, records] : cases) {
        auto shell = RecordingShell::create();
        auto window = shell->add_window("main");
        auto answered = std::make_shared<Answers>();
        PageCall call{
            .window = Window(window),
            .command = "check_for_updates",
            .payload = json::object(),
            .headers = {},
            .reply = ReplyChannel([answered](bool resolved, json value) {
                std::lock_guard lock(answered->mutex);
                answered->given.emplace_back(resolved, std::move(value));
            }),
        };
        // Capture starts before the spawn so the task's error record is caught.
        StderrCapture capture;
        spawn_call_task(shell->handle(), std::move(call), body);
        shell->run_jobs();
        EXPECT_EQ(answered->given, (std::vector<std::pair<bool, json>>{answer}));
        EXPECT_EQ(capture.log_lines(), records);
    }
}

}  // namespace
}  // namespace kvshell
