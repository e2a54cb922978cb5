/*
 * Opens a loopback listener on a kernel-chosen port and, on its own thread, accepts every
 * connection and keeps it open without reading or writing, until the destructor stops the thread
 * and closes them all.
 */
#include "harness/silent_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace korvessa::testing {

SilentServer::SilentServer(std::string host) : host_(std::move(host)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    address.sin_port = 0;
    if (listener_ < 0 || ::inet_pton(AF_INET, host_.c_str(), &address.sin_addr) != 1 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
        throw std::runtime_error("silent server: cannot listen on " + host_);
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { accept_loop(); });
}

SilentServer::~SilentServer() {
    stopping_ = true;
    thread_.join();
    std::lock_guard lock(mutex_);
    for (const int connection : connections_) {
        ::close(connection);
    }
    ::close(listener_);
}

std::string SilentServer::origin() const {
    return "https://" + host_ + ":" + std::to_string(port_);
}

void SilentServer::accept_loop() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        // The 50 ms poll bounds how long the destructor's join waits for stopping_ to be seen.
        if (::poll(&ready, 1, 50) <= 0) {
            continue;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            std::lock_guard lock(mutex_);
            // Keeping the descriptor open is what leaves a client waiting for an answer.
            connections_.push_back(connection);
            ++accepted_;
        }
    }
}

}  // namespace korvessa::testing
