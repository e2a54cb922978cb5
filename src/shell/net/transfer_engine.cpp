#include "shell/net/transfer_engine.hpp"

#include <pthread.h>

#include <algorithm>
#include <utility>

namespace kvshell {
namespace {

// libcurl's own timers cut a wait short; this only bounds a wait without any.
constexpr int longest_wait_ms = 60'000;

// libcurl's global set-up is not safe to race; a function-local static runs it once.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// How soon a resumption that could not be posted is posted again.
constexpr int wake_retry_ms = 10;

}  // namespace

TransferEngine::TransferEngine() : multi_(curl_ready() ? curl_multi_init() : nullptr) {
    if (multi_ != nullptr) {
        thread_ = std::thread([this] { run(); });
    }
}

TransferEngine::~TransferEngine() {
    if (multi_ == nullptr) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    for (const auto& [easy, transfer] : running_) {
        curl_multi_remove_handle(multi_, easy);
    }
    running_.clear();
    ended_.clear();
    curl_multi_cleanup(multi_);
}

TransferEngine& TransferEngine::process() {
    static TransferEngine engine;
    return engine;
}

// Under the lock, so that a request never reaches an engine that has begun to stop.
bool TransferEngine::queue(std::vector<std::shared_ptr<EngineTransfer>>& requests,
                           std::shared_ptr<EngineTransfer> transfer) {
    if (multi_ == nullptr) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return false;
    }
    requests.push_back(std::move(transfer));
    curl_multi_wakeup(multi_);
    return true;
}

void TransferEngine::start(std::shared_ptr<EngineTransfer> transfer) {
    ++in_flight_;
    if (!queue(starting_, transfer)) {
        transfer->not_started();
        --in_flight_;
    }
}

void TransferEngine::resume(const std::shared_ptr<EngineTransfer>& transfer) {
    queue(resuming_, transfer);
}

void TransferEngine::cancel(const std::shared_ptr<EngineTransfer>& transfer) {
    queue(cancelling_, transfer);
}

void TransferEngine::take_requests() {
    std::vector<std::shared_ptr<EngineTransfer>> starting;
    std::vector<std::shared_ptr<EngineTransfer>> resuming;
    std::vector<std::shared_ptr<EngineTransfer>> cancelling;
    {
        std::lock_guard lock(mutex_);
        starting.swap(starting_);
        resuming.swap(resuming_);
        cancelling.swap(cancelling_);
    }
    for (auto& transfer : starting) {
        if (curl_multi_add_handle(multi_, transfer->easy()) != CURLM_OK) {
            transfer->not_started();
            --in_flight_;
            continue;
        }
        running_.emplace(transfer->easy(), std::move(transfer));
    }
    for (const auto& transfer : resuming) {
        if (running_.contains(transfer->easy())) {
            curl_easy_pause(transfer->easy(), CURLPAUSE_CONT);
        }
    }
    for (const auto& transfer : cancelling) {
        // A transfer that finished meanwhile is no longer here.
        if (running_.erase(transfer->easy()) > 0) {
            curl_multi_remove_handle(multi_, transfer->easy());
            --in_flight_;
        }
    }
}

void TransferEngine::finish_done_transfers() {
    int left = 0;
    while (const auto* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        auto* easy = message->easy_handle;
        const auto code = message->data.result;
        const auto found = running_.find(easy);
        if (found == running_.end()) {
            continue;
        }
        auto transfer = found->second;
        curl_multi_remove_handle(multi_, easy);
        if (transfer->finished(code)) {
            if (curl_multi_add_handle(multi_, easy) == CURLM_OK) {
                continue;
            }
            transfer->not_started();
        }
        // Kept (without allocating) until the task has been told of the end.
        auto node = running_.extract(found);
        if (transfer->owes_wake()) {
            ended_.insert(std::move(node));
        }
        --in_flight_;
    }
}

bool TransferEngine::retry_wakes() {
    bool owed = false;
    for (const auto& [easy, transfer] : running_) {
        if (transfer->owes_wake()) {
            transfer->retry_wake();
            owed = owed || transfer->owes_wake();
        }
    }
    std::erase_if(ended_, [&owed](const auto& entry) {
        entry.second->retry_wake();
        const bool still_owed = entry.second->owes_wake();
        owed = owed || still_owed;
        return !still_owed;
    });
    return owed;
}

void TransferEngine::run() {
    pthread_setname_np(pthread_self(), "kvshell-net");
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        take_requests();
        int running = 0;
        curl_multi_perform(multi_, &running);
        finish_done_transfers();
        const bool owed = retry_wakes();
        curl_multi_poll(multi_, nullptr, 0, owed ? wake_retry_ms : longest_wait_ms, nullptr);
    }
}

}  // namespace kvshell
