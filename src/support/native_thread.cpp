/*
 * Starts a pthread with a chosen stack size and gives it a heap copy of the callable. run_body
 * takes ownership of that copy and destroys it when the callable returns.
 */
#include "support/native_thread.hpp"

#include <memory>
#include <utility>

namespace korvessa {
namespace {

using Body = std::function<void()>;

void* run_body(void* raw) {
    const std::unique_ptr<Body> body(static_cast<Body*>(raw));
    (*body)();
    return nullptr;
}

}  // namespace

std::expected<pthread_t, int> start_native_thread(Body body, std::size_t stack_bytes, ThreadEnd end) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_bytes);
    if (end == ThreadEnd::detached) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    }
    auto owned = std::make_unique<Body>(std::move(body));
    pthread_t thread;
    // Until creation succeeds the body is still owned here, so a failed pthread_create frees it
    // when owned goes out of scope.
    const int created = pthread_create(&thread, &attributes, run_body, owned.get());
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        return std::unexpected(created);
    }
    // The thread owns the body now.
    (void)owned.release();
    return thread;
}

}  // namespace korvessa
