#include "shell/net/transfer_engine.hpp"

#include <pthread.h>

#include <utility>

#include "shell/net/curl_transfer.hpp"

namespace kvshell {
namespace {

// libcurl's own timers cut a wait short; this only bounds a wait without any.
constexpr int longest_wait_ms = 60'000;

// How soon a resumption that could not be posted is posted again.
constexpr int wake_retry_ms = 10;

// libcurl's global set-up is not safe to race; a function-local static runs it once.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

}  // namespace

// What the network thread is asked to do with its transfers, in the order asked.
struct TransferEngine::Queue {
    enum class Kind : std::uint8_t { start, resume, cancel };
    struct Order {
        Kind kind;
        std::shared_ptr<CurlTransfer> transfer;
    };

    std::mutex mutex;
    std::deque<Order> orders;
    bool stopping = false;
    CURLM* multi = nullptr;
    // Shared by every connection of the engine: parsed once, not per connection.
    TrustStores trust_stores;

    explicit Queue(TrustSources trust_sources) : trust_stores(std::move(trust_sources)) {}

    // Under the lock, so that no order reaches a multi handle that has begun to go.
    bool post(Kind kind, std::shared_ptr<CurlTransfer> transfer) {
        std::lock_guard lock(mutex);
        if (multi == nullptr || stopping) {
            return false;
        }
        orders.push_back({kind, std::move(transfer)});
        curl_multi_wakeup(multi);
        return true;
    }
};

TransferEngine::TransferEngine(TrustSources trust_sources)
    : queue_(std::make_shared<Queue>(std::move(trust_sources))) {
    queue_->multi = curl_ready() ? curl_multi_init() : nullptr;
    if (queue_->multi != nullptr) {
        thread_ = std::thread([this] { run(); });
    }
}

TransferEngine::~TransferEngine() {
    if (queue_->multi == nullptr) {
        return;
    }
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
    }
    curl_multi_wakeup(queue_->multi);
    thread_.join();
    curl_multi_cleanup(queue_->multi);
}

void TransferEngine::Handle::start(std::shared_ptr<CurlTransfer> transfer) const {
    if (!queue_ || !queue_->post(Queue::Kind::start, transfer)) {
        transfer->not_started();
    }
}

void TransferEngine::Handle::resume(std::shared_ptr<CurlTransfer> transfer) const {
    if (queue_) {
        queue_->post(Queue::Kind::resume, std::move(transfer));
    }
}

void TransferEngine::Handle::cancel(std::shared_ptr<CurlTransfer> transfer) const {
    if (queue_) {
        queue_->post(Queue::Kind::cancel, std::move(transfer));
    }
}

std::expected<std::shared_ptr<const TrustStore>, std::string> TransferEngine::Handle::trust_store(
    const std::string& extra_pem) const {
    if (!queue_) {
        return std::unexpected(std::string("no network engine"));
    }
    return queue_->trust_stores.with_extra(extra_pem);
}

void TransferEngine::take_orders() {
    std::deque<Queue::Order> orders;
    {
        std::lock_guard lock(queue_->mutex);
        orders.swap(queue_->orders);
    }
    for (const auto& [kind, transfer] : orders) {
        switch (kind) {
            case Queue::Kind::start:
                add(transfer);
                break;
            case Queue::Kind::resume:
                // A transfer that finished meanwhile is no longer here.
                if (running_.contains(transfer->easy())) {
                    curl_easy_pause(transfer->easy(), CURLPAUSE_CONT);
                }
                break;
            case Queue::Kind::cancel:
                remove(transfer);
                break;
        }
    }
}

void TransferEngine::add(const std::shared_ptr<CurlTransfer>& transfer) {
    if (curl_multi_add_handle(queue_->multi, transfer->easy()) != CURLM_OK) {
        transfer->not_started();
        return;
    }
    running_.emplace(transfer->easy(), transfer);
}

void TransferEngine::remove(const std::shared_ptr<CurlTransfer>& transfer) {
    if (running_.erase(transfer->easy()) > 0) {
        curl_multi_remove_handle(queue_->multi, transfer->easy());
    }
}

void TransferEngine::finish_done_transfers() {
    int left = 0;
    while (const auto* message = curl_multi_info_read(queue_->multi, &left)) {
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
        curl_multi_remove_handle(queue_->multi, easy);
        if (transfer->finished(code)) {
            if (curl_multi_add_handle(queue_->multi, easy) == CURLM_OK) {
                continue;
            }
            transfer->not_started();
        }
        // Kept (without allocating) until the task has been told of the end.
        auto node = running_.extract(found);
        if (transfer->owes_wake()) {
            ended_.insert(std::move(node));
        }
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

// Once stopping, on the network thread: what was started or asked for ends
// with an error, and a task that could not be told so yet is told later, as
// while the engine runs; the thread ends only once every task has been told.
void TransferEngine::end_all() {
    std::deque<Queue::Order> orders;
    {
        std::lock_guard lock(queue_->mutex);
        orders.swap(queue_->orders);
    }
    for (const auto& [kind, transfer] : orders) {
        if (kind == Queue::Kind::start) {
            transfer->not_started();
            if (transfer->owes_wake()) {
                ended_.emplace(transfer->easy(), transfer);
            }
        }
    }
    for (auto& [easy, transfer] : running_) {
        curl_multi_remove_handle(queue_->multi, easy);
        transfer->finished(CURLE_ABORTED_BY_CALLBACK);
        if (transfer->owes_wake()) {
            ended_.emplace(easy, std::move(transfer));
        }
    }
    running_.clear();
    while (retry_wakes()) {
        curl_multi_poll(queue_->multi, nullptr, 0, wake_retry_ms, nullptr);
    }
}

void TransferEngine::run() {
    pthread_setname_np(pthread_self(), "kvshell-net");
    while (true) {
        {
            std::lock_guard lock(queue_->mutex);
            if (queue_->stopping) {
                break;
            }
        }
        take_orders();
        int running = 0;
        curl_multi_perform(queue_->multi, &running);
        finish_done_transfers();
        const bool owed = retry_wakes();
        curl_multi_poll(queue_->multi, nullptr, 0, owed ? wake_retry_ms : longest_wait_ms, nullptr);
    }
    end_all();
}

}  // namespace kvshell
