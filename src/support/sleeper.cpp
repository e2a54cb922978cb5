/*
 * Runs the injected sleeper when one is set, otherwise really sleeps the calling thread.
 */
#include "support/sleeper.hpp"

#include <thread>

namespace korvessa {

void pause_for(const Sleeper& sleeper, std::chrono::milliseconds duration) {
    if (sleeper) {
        sleeper(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

}  // namespace korvessa
