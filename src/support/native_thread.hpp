// Threads with a stack size of our choosing, which std::thread cannot give.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <expected>
#include <functional>

namespace korvessa {

enum class ThreadEnd { joined, detached };

// Runs `body` on a new thread with `stack_bytes` of stack. A joined thread's
// handle is for pthread_join; a detached one's is only informative. The error is
// the system's error number.
std::expected<pthread_t, int> start_native_thread(std::function<void()> body, std::size_t stack_bytes,
                                                  ThreadEnd end);

}  // namespace korvessa
