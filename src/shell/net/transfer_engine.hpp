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

namespace kvshell {

// One transfer as the network thread sees it; its callbacks run on that thread.
class EngineTransfer {
public:
    virtual ~EngineTransfer() = default;
    virtual CURL* easy() const = 0;
    // libcurl is done with the easy handle (which is out of the multi handle
    // by now); returns true when the transfer has set up its next hop and is
    // to run again. Otherwise the transfer has recorded its end.
    virtual bool finished(CURLcode code) noexcept = 0;
    // The engine could not take the transfer on; it records its end.
    virtual void not_started() noexcept = 0;
    // Whether the awaiting task's resumption could not be posted, and posting it again.
    virtual bool owes_wake() const noexcept = 0;
    virtual void retry_wake() noexcept = 0;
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

private:
    bool queue(std::vector<std::shared_ptr<EngineTransfer>>& requests,
               std::shared_ptr<EngineTransfer> transfer);
    void run();
    void take_requests();
    void finish_done_transfers();
    // Posts again the resumptions that could not be posted; true while some still cannot.
    bool retry_wakes();

    CURLM* multi_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<EngineTransfer>> starting_;
    std::vector<std::shared_ptr<EngineTransfer>> resuming_;
    std::vector<std::shared_ptr<EngineTransfer>> cancelling_;
    bool stopping_ = false;
    // Network thread only.
    std::map<CURL*, std::shared_ptr<EngineTransfer>> running_;
    // Done, but the task could not yet be told.
    std::map<CURL*, std::shared_ptr<EngineTransfer>> ended_;
    std::atomic<std::size_t> in_flight_{0};
    std::thread thread_;
};

}  // namespace kvshell
