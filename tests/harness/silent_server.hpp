// A loopback server that accepts connections and never answers on them.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvessa::testing {

class SilentServer {
public:
    // Listens on a free port of `host`.
    explicit SilentServer(std::string host = KORVESSA_TEST_HOST);
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // "https://host:port": a client's requests there stay open until the server goes.
    std::string origin() const;
    std::size_t accepted() const { return accepted_.load(); }

private:
    void accept_loop();

    std::string host_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<std::size_t> accepted_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> connections_;
    std::thread thread_;
};

}  // namespace korvessa::testing
