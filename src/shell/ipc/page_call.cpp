#include "shell/ipc/page_call.hpp"

#include <mutex>
#include <utility>

namespace kvshell {

struct ReplyChannel::State {
    std::mutex mutex;
    bool answered = false;
    Sink sink;
};

ReplyChannel::ReplyChannel(Sink sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
}

namespace {

// Takes the sink out under the lock, so that exactly one answer gets through even
// when two threads answer at once; the sink itself runs outside the lock.
ReplyChannel::Sink take_sink_once(std::mutex& mutex, bool& answered, ReplyChannel::Sink& sink) {
    std::lock_guard lock(mutex);
    if (answered) {
        return {};
    }
    answered = true;
    return std::exchange(sink, {});
}

}  // namespace

void ReplyChannel::resolve(nlohmann::json value) const {
    if (auto sink = take_sink_once(state_->mutex, state_->answered, state_->sink)) {
        sink(true, std::move(value));
    }
}

void ReplyChannel::reject(std::string message) const {
    if (auto sink = take_sink_once(state_->mutex, state_->answered, state_->sink)) {
        sink(false, nlohmann::json(std::move(message)));
    }
}

}  // namespace kvshell
