// A loopback HTTPS site for tests, serving with the test build's certificate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace korvessa::testing {

struct RecordedRequest {
    std::string method;
    std::string path;  // with the query, as requested
    httplib::Headers headers;
    std::string body;
};

class TestSite {
public:
    // Binds the test origin's address and port unless told otherwise (port 0: any free port).
    explicit TestSite(std::string host = KORVESSA_TEST_HOST, int port = KORVESSA_TEST_PORT);
    ~TestSite();
    TestSite(const TestSite&) = delete;
    TestSite& operator=(const TestSite&) = delete;

    httplib::Server& server() { return *server_; }
    int port() const { return port_; }
    std::string origin() const;

    // Serves `body` with `content_type` at `path` for GET.
    void serve(const std::string& path, std::string body,
               std::string content_type = "text/html; charset=utf-8");

    // Serves `body` with its Content-Length at `path` for GET, handing each of
    // `pieces` (lengths that add up to the body's) to the connection in a write
    // of its own. A piece of at most 16384 bytes is one TLS record, which the
    // client reads by itself; a chunked body's framing would split such pieces.
    void serve_in_pieces(const std::string& path, std::string body, std::vector<std::size_t> pieces,
                         std::string content_type = "application/octet-stream");

    // Holds the first `count` requests for `path` (all of them by default)
    // before their handler runs, until release_held() or stop(). Set before start().
    void hold_requests(const std::string& path, std::size_t count = std::numeric_limits<std::size_t>::max());
    void release_held();
    // Whether release_held() or stop() has let the held requests go.
    bool released() const;
    // Requests for `path` that have reached the site, held, answered or not yet.
    std::size_t arrivals(const std::string& path) const;
    // Answers GET at `path` with 200 and no Content-Length, then sends bytes
    // in chunked pieces of `piece` bytes until the client hangs up. The site
    // then waits up to a minute for a client that holds the body back.
    void serve_endless(const std::string& path, std::size_t piece = 65536);

    void start();
    // Lets the held requests go first, so that their handlers can end.
    void stop();

    std::vector<RecordedRequest> requests() const;
    // Waits until a request for `path` has arrived.
    bool wait_for_request(const std::string& path, std::chrono::milliseconds timeout) const;

private:
    void hold_if_asked(const std::string& path);

    std::unique_ptr<httplib::SSLServer> server_;
    std::string host_;
    int port_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, std::size_t> arrivals_;
    std::map<std::string, std::size_t> holds_;  // path → how many of its first requests
    bool released_ = false;
    std::condition_variable release_;
};

// Unsets the proxy variables, so that requests of this process go straight to
// the loopback site whatever the machine's own settings.
void clear_proxy_environment();

// The test CA's PEM text, which the test build trusts.
std::string test_ca_pem();

}  // namespace korvessa::testing
