/*
 * Runs an httplib SSL server on its own thread with the fixture certificate, recording each
 * request through the logger and counting, and optionally holding, each one in a pre-routing hook
 * before its handler. Routes are added with serve, serve_in_pieces and serve_endless before
 * start(); stop() first sets released_, which never resets, so held requests finish and the
 * listening thread can be joined.
 */
#include "harness/test_site.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvessa::testing {
namespace {

std::string fixture(const std::string& name) {
    return std::string(KORVESSA_TEST_FIXTURES) + "/" + name;
}

}  // namespace

void clear_proxy_environment() {
    for (const char* name :
         {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
        ::unsetenv(name);
    }
}

std::string test_ca_pem() {
    std::ifstream in(fixture("ca.pem"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TestSite::TestSite(std::string host, int port)
    : server_(
          std::make_unique<httplib::SSLServer>(fixture("server.pem").c_str(), fixture("server.key").c_str())),
      host_(std::move(host)),
      port_(port) {
    if (!server_->is_valid()) {
        throw std::runtime_error("test site: cannot load the test certificate");
    }
    server_->set_logger([this](const httplib::Request& request, const httplib::Response&) {
        std::lock_guard lock(mutex_);
        auto path = request.path;
        // A request with query parameters is recorded under its full target, e.g. /report?x=1
        // rather than /report.
        if (!request.params.empty()) {
            path = request.target;
        }
        requests_.push_back({request.method, path, request.headers, request.body});
    });
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        hold_if_asked(request.path);
        // Unhandled lets routing go on to the handler once any hold has ended.
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

TestSite::~TestSite() {
    stop();
}

std::string TestSite::origin() const {
    return "https://" + host_ + ":" + std::to_string(port_);
}

void TestSite::serve(const std::string& path, std::string body, std::string content_type) {
    server_->Get(path, [body = std::move(body), content_type = std::move(content_type)](
                           const httplib::Request&, httplib::Response& response) {
        response.set_content(body, content_type);
    });
}

void TestSite::serve_in_pieces(const std::string& path, std::string body, std::vector<std::size_t> pieces,
                               std::string content_type) {
    server_->Get(path,
                 [body = std::move(body), pieces = std::move(pieces), content_type = std::move(content_type)](
                     const httplib::Request&, httplib::Response& response) {
                     response.set_content_provider(
                         body.size(), content_type,
                         [&body, &pieces](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             // Each piece whose start is at or past offset goes out in its own
                             // write; a failed write returns false, which ends the response.
                             std::size_t start = 0;
                             for (const auto length : pieces) {
                                 if (start >= offset && !sink.write(body.data() + start, length)) {
                                     return false;
                                 }
                                 start += length;
                             }
                             return true;
                         });
                 });
}

void TestSite::hold_requests(const std::string& path, std::size_t count) {
    std::lock_guard lock(mutex_);
    // A later call for the same path replaces the count.
    holds_[path] = count;
}

void TestSite::release_held() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    release_.notify_all();
}

bool TestSite::released() const {
    std::lock_guard lock(mutex_);
    return released_;
}

std::size_t TestSite::arrivals(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = arrivals_.find(path);
    // A path never requested gives 0 without adding a map entry.
    return found == arrivals_.end() ? 0 : found->second;
}

void TestSite::hold_if_asked(const std::string& path) {
    std::unique_lock lock(mutex_);
    // The count goes up before any wait, so arrivals includes held requests. With a hold of 2, the
    // requests numbered 0 and 1 wait and the third goes straight through; after release_held none
    // waits again, since released_ stays true.
    const auto arrived = arrivals_[path]++;
    const auto hold = holds_.find(path);
    if (hold != holds_.end() && arrived < hold->second) {
        release_.wait(lock, [this] { return released_; });
    }
}

void TestSite::serve_endless(const std::string& path, std::size_t piece) {
    server_->set_write_timeout(60, 0);
    server_->Get(path, [piece](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream",
            [block = std::string(piece, 'Z')](std::size_t, httplib::DataSink& sink) {
                // Each call sends one block of piece bytes; a false write result, once the client
                // has gone, ends the stream.
                return sink.write(block.data(), block.size());
            });
    });
}

void TestSite::start() {
    if (port_ == 0) {
        // Port 0 takes whatever free port bind_to_any_port returns; a negative result is caught
        // just below.
        port_ = server_->bind_to_any_port(host_);
    } else if (!server_->bind_to_port(host_, port_)) {
        throw std::runtime_error("test site: cannot bind " + host_ + ":" + std::to_string(port_));
    }
    if (port_ <= 0) {
        throw std::runtime_error("test site: cannot bind " + host_);
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Returning only once the server runs lets a caller connect right after start().
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void TestSite::stop() {
    release_held();
    // joinable() is false if start() never ran or stop() already joined, so the destructor's
    // stop() after an explicit one only sets the release again.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::vector<RecordedRequest> TestSite::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool TestSite::wait_for_request(const std::string& path, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Polls the recorded requests every 20 ms; only an exact path match counts, so a request
        // recorded with its query does not match a bare path.
        for (const auto& request : requests()) {
            if (request.path == path) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace korvessa::testing
