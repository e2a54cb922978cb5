// Work handed from any thread to the threads that wait for it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace korvessa {

// Items come out in the order they went in. Pushing never waits: a bounded
// queue refuses what would go beyond its bound instead. The queue ends one of
// two ways: stop() leaves what is queued unrun (it goes with the queue), while
// close() lets the consumers take what is queued first; what is pushed while
// some is still queued is taken too, and once it has run dry every push is
// refused, since no consumer would take it.
template <class T>
class WorkQueue {
public:
    // Without a bound, every item is taken.
    explicit WorkQueue(std::optional<std::size_t> bound = std::nullopt) : bound_(bound) {}
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // False when the item is refused: the queue is full, stopped, or closed
    // with nothing left in it.
    bool push(T item) {
        {
            std::lock_guard lock(mutex_);
            if (stopped_ || (closed_ && items_.empty()) || (bound_ && items_.size() >= *bound_)) {
                return false;
            }
            items_.push_back(std::move(item));
        }
        wake_.notify_one();
        return true;
    }

    // Waits for the next item. Nothing once the queue is stopped, or closed
    // with nothing left in it.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopped_ || closed_ || !items_.empty(); });
        if (stopped_ || items_.empty()) {
            return std::nullopt;
        }
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        return item;
    }

    void stop() { end(stopped_); }
    void close() { end(closed_); }

private:
    void end(bool& flag) {
        {
            std::lock_guard lock(mutex_);
            flag = true;
        }
        wake_.notify_all();
    }

    const std::optional<std::size_t> bound_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<T> items_;
    bool stopped_ = false;
    bool closed_ = false;
};

}  // namespace korvessa
