#include "shell/restart_budget.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace kvshell {
namespace {

using namespace std::chrono_literals;

struct BudgetCase {
    std::string name;
    std::vector<std::chrono::milliseconds> ends;  // since the first end
    std::vector<bool> restarts;                   // after each end
};

void PrintTo(const BudgetCase& row, std::ostream* out) {
    *out << row.name;
}

class RestartBudgetAfterEnds : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(RestartBudgetAfterEnds, RefusesTheThirdEndWithinAMinute) {
    const auto& row = GetParam();
    RestartBudget budget(3, 1min);
    const RestartBudget::Clock::time_point start{1h};
    std::vector<bool> restarts;
    for (const auto end : row.ends) {
        restarts.push_back(budget.allows_restart_after_end(start + end));
    }
    EXPECT_EQ(restarts, row.restarts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestartBudgetAfterEnds,
    ::testing::Values(
        BudgetCase{"OneEnd", {0ms}, {true}}, BudgetCase{"ThreeAtOnce", {0ms, 0ms, 0ms}, {true, true, false}},
        BudgetCase{"ThirdJustWithinTheMinute", {0ms, 30s, 59999ms}, {true, true, false}},
        // The first end is a minute old when the third comes: two in the minute.
        BudgetCase{"ThirdAMinuteAfterTheFirst", {0ms, 30s, 60s}, {true, true, true}},
        BudgetCase{"EndsAMinuteApartForEver", {0ms, 60s, 120s, 180s, 240s}, {true, true, true, true, true}},
        // Refused ends count too: a process that keeps ending stays refused.
        BudgetCase{
            "KeepsEndingWithinTheMinute", {0ms, 10s, 20s, 40s, 65s}, {true, true, false, false, false}},
        BudgetCase{"QuietAfterAFlurry", {0ms, 1s, 2s, 3min, 3min + 1s}, {true, true, false, true, true}}),
    [](const auto& test_case) { return test_case.param.name; });

}  // namespace
}  // namespace kvshell
