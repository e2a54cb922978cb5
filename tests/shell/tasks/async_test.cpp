#include "shell/tasks/async.hpp"

#include <gtest/gtest.h>

#include <coroutine>
#include <cstddef>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "harness/run_blocking.hpp"

namespace kvshell {
namespace {

Async<int> forty_two() {
    co_return 42;
}

Async<int> fails() {
    throw std::runtime_error("no number");
    co_return 0;
}

Async<std::string> adds_one(Async<int> (*inner)()) {
    try {
        const auto value = co_await inner();
        co_return std::to_string(value + 1);
    } catch (const std::runtime_error& error) {
        co_return std::string("caught: ") + error.what();
    }
}

TEST(Async, AnAwaitedTaskHandsOverItsValueOrItsException) {
    EXPECT_EQ(korvessa::testing::run_blocking(adds_one(forty_two)), "43");
    EXPECT_EQ(korvessa::testing::run_blocking(adds_one(fails)), "caught: no number");
}

// Stands for what a task owns: notes when its frame goes.
struct FrameWitness {
    bool* freed;
    explicit FrameWitness(bool* flag) : freed(flag) {}
    FrameWitness(FrameWitness&& other) noexcept : freed(std::exchange(other.freed, nullptr)) {}
    ~FrameWitness() {
        if (freed != nullptr) {
            *freed = true;
        }
    }
};

// Parks its task and queues the resumption through the task's executor, as the
// transfers do: the queued step holds the bare handle, nothing more.
struct QueuedResumption {
    std::coroutine_handle<>* parked;
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> awaiting) const {
        *parked = awaiting;
        awaiting.promise().executor([awaiting] { awaiting.resume(); });
    }
    void await_resume() const noexcept {}
};

Async<void> waits_once(FrameWitness witness, std::coroutine_handle<>* parked, int* steps_taken) {
    ++*steps_taken;
    co_await QueuedResumption{parked};
    ++*steps_taken;
    (void)witness;
}

struct DroppedStepCase {
    const char* name;
    std::size_t steps_run;  // of those queued, in turn, before the rest are dropped
    std::size_t queued;     // steps the executor has been handed by then
    int steps_taken;        // parts of the body that ran
    bool freed;             // once the unrun steps are gone
};

void PrintTo(const DroppedStepCase& row, std::ostream* out) {
    *out << row.name;
}

class DetachedTaskStep : public ::testing::TestWithParam<DroppedStepCase> {};

TEST_P(DetachedTaskStep, FreesItsFrameWhenDoneOrWhenItsFirstStepIsDropped) {
    const auto& row = GetParam();
    std::vector<std::function<void()>> queued;
    bool freed = false;
    int steps_taken = 0;
    std::coroutine_handle<> parked;
    start_detached(waits_once(FrameWitness(&freed), &parked, &steps_taken),
                   [&queued](std::function<void()> step) { queued.push_back(std::move(step)); });
    for (std::size_t i = 0; i < row.steps_run; ++i) {
        auto step = std::move(queued.at(i));
        step();
    }
    EXPECT_EQ(queued.size(), row.queued);
    queued.clear();
    EXPECT_EQ(steps_taken, row.steps_taken);
    EXPECT_EQ(freed, row.freed);
    if (!freed) {
        // A dropped resumption leaves the task to whoever parked it: it still
        // runs to its end from there, and only then goes.
        ASSERT_TRUE(parked);
        parked.resume();
        EXPECT_EQ(steps_taken, 2);
        EXPECT_TRUE(freed);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, DetachedTaskStep,
                         ::testing::Values(DroppedStepCase{"FirstStepDroppedUnrun", 0, 1, 0, true},
                                           DroppedStepCase{"ResumptionDroppedUnrun", 1, 2, 1, false},
                                           DroppedStepCase{"EveryStepRun", 2, 2, 2, true}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace kvshell
