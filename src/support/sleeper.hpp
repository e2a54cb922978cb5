// A blocking pause that tests can stand in for.
#pragma once

#include <chrono>
#include <functional>

namespace korvessa {

// Blocks the calling thread for the time asked; empty: a plain sleep.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

void pause_for(const Sleeper& sleeper, std::chrono::milliseconds duration);

}  // namespace korvessa
