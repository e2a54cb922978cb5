// How often something that keeps ending may be started again: at most
// `limit - 1` times among `limit` ends that come within `span` of each other.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace kvshell {

class RestartBudget {
public:
    using Clock = std::chrono::steady_clock;

    RestartBudget(std::size_t limit, Clock::duration span);

    // Counts an end at `now` (never earlier than the last one counted); whether
    // a restart may follow it: not when it is the `limit`-th end within `span`.
    bool allows_restart_after_end(Clock::time_point now);

    std::size_t limit() const { return limit_; }
    Clock::duration span() const { return span_; }

private:
    std::size_t limit_;
    Clock::duration span_;
    std::deque<Clock::time_point> ends_;  // those within `span_` of the last one
};

}  // namespace kvshell
