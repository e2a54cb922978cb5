/*
 * Checks that co_await on an Async hands the awaiting coroutine either the inner value or the
 * inner exception, which its own try block can catch. run_blocking drives each chain to
 * completion.
 */
#include "shell/async.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "harness/run_blocking.hpp"

namespace kvshell {
namespace {

Async<int> forty_two() {
    co_return 42;
}

Async<int> fails() {
    throw std::runtime_error("no number");
    // The co_return makes this a coroutine, so the throw happens inside the coroutine body.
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

}  // namespace
}  // namespace kvshell
