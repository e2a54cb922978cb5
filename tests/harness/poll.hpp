// Waiting for a condition that nothing signals: check it every 20 ms until the
// deadline, and once more at the deadline.
#pragma once

#include <chrono>
#include <thread>

namespace korvessa::testing {

template <typename Ready>
bool poll_until(Ready ready, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

}  // namespace korvessa::testing
