// A network thread: every HTTP transfer of its owner runs on one libcurl
// multi handle there, so no transfer holds a thread of its own. The shell owns
// one; a test owns its own.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <curl/curl.h>

#include "shell/net/trust_store.hpp"

namespace kvshell {

class CurlTransfer;

class TransferEngine {
    struct Queue;

public:
    // Starts the network thread; its connections trust what `trust_sources` hold.
    explicit TransferEngine(TrustSources trust_sources = system_trust_sources());
    // Stops it: every transfer still in flight ends with an error, so that
    // the task awaiting it finishes; waits until each such task has been told.
    ~TransferEngine();
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;

    // What transfers and clients hold to hand the network thread its orders. It
    // may outlive the engine: a stopped engine refuses every order (a transfer
    // then ends with the builder error). An empty handle refuses them as well.
    class Handle {
    public:
        Handle() = default;
        // The transfer runs until it has finished or is cancelled.
        void start(std::shared_ptr<CurlTransfer> transfer) const;
        // Lets a transfer that paused its body go on.
        void resume(std::shared_ptr<CurlTransfer> transfer) const;
        // Ends a transfer early; its task hears nothing more of it.
        void cancel(std::shared_ptr<CurlTransfer> transfer) const;
        // The parsed certificates that the engine's connections share, with
        // these extra ones (which may be none) besides the system's.
        std::expected<std::shared_ptr<const TrustStore>, std::string> trust_store(
            const std::string& extra_pem) const;

    private:
        friend class TransferEngine;
        explicit Handle(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
        std::shared_ptr<Queue> queue_;
    };
    Handle handle() const { return Handle(queue_); }

private:
    void run();
    void take_orders();
    void add(const std::shared_ptr<CurlTransfer>& transfer);
    void remove(const std::shared_ptr<CurlTransfer>& transfer);
    void finish_done_transfers();
    // Posts again the resumptions that could not be posted; true while some still cannot.
    bool retry_wakes();
    // On the network thread, as it ends.
    void end_all();

    std::shared_ptr<Queue> queue_;
    // Network thread only (and the destructor, once the thread has ended).
    std::map<CURL*, std::shared_ptr<CurlTransfer>> running_;
    // Done, but the task could not yet be told.
    std::map<CURL*, std::shared_ptr<CurlTransfer>> ended_;
    std::thread thread_;
};

}  // namespace kvshell
