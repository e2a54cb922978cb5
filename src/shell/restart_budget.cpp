/*
 * Counts ends in a sliding window of span_, dropping the oldest first, and refuses a restart at
 * the limit-th end.
 */
#include "shell/restart_budget.hpp"

namespace kvshell {

RestartBudget::RestartBudget(std::size_t limit, Clock::duration span) : limit_(limit), span_(span) {}

bool RestartBudget::allows_restart_after_end(Clock::time_point now) {
    while (!ends_.empty() && now - ends_.front() >= span_) {
        ends_.pop_front();
    }
    ends_.push_back(now);
    // With limit 3, the third end inside span makes the size 3, so this gives false; a limit of 0
    // or 1 never allows a restart.
    return ends_.size() < limit_;
}

}  // namespace kvshell
