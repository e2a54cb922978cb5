// The one network thread of the process: every HTTP transfer runs on a single
// libcurl multi handle there, so no transfer holds a thread of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "shell/net/trust_store.hpp"

namespace kvshell {

// One transfer as the network thread sees it; its callbacks run on that thread.
class EngineTransfer {
public:
    virtual ~EngineTransfer() = default;
    virtual CURL* easy() const = 0;
    // libcurl is done with the easy handle (which is out of the multi handle
    // by now); returns true when the transfer has set up its next hop and is
    // to run again.
    virtual bool finished(CURLcode code) = 0;
};

class TransferEngine {
public:
    TransferEngine();
    ~TransferEngine();
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    // The process's engine, started on first use. libcurl's global set-up is
    // process-wide anyway, and one engine is what keeps the thread count fixed.
    static TransferEngine& process();

    // Hands the transfer to the network thread, which keeps it until it has finished.
    void start(std::shared_ptr<EngineTransfer> transfer);
    // Lets a transfer that paused its body go on.
    void resume(const std::shared_ptr<EngineTransfer>& transfer);
    // Ends a transfer early; finished() is not called for it.
    void cancel(const std::shared_ptr<EngineTransfer>& transfer);
    // Transfers started and not yet finished or cancelled.
    std::size_t transfers_in_flight() const { return in_flight_.load(); }
    // The certificates that every transfer's connections share, kept here
    // because the engine already is the process's one.
    TrustStores& trust_stores() { return trust_stores_; }

private:
    bool queue(std::vector<std::shared_ptr<EngineTransfer>>& requests,
               std::shared_ptr<EngineTransfer> transfer);
    void run();
    void take_requests();
    void finish_done_transfers();

    CURLM* multi_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<EngineTransfer>> starting_;
    std::vector<std::shared_ptr<EngineTransfer>> resuming_;
    std::vector<std::shared_ptr<EngineTransfer>> cancelling_;
    bool stopping_ = false;
    // Network thread only.
    std::map<CURL*, std::shared_ptr<EngineTransfer>> running_;
    std::atomic<std::size_t> in_flight_{0};
    TrustStores trust_stores_;
    std::thread thread_;
};

}  // namespace kvshell
