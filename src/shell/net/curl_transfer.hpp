// One GET request on the network thread, and the events it sends to the task
// that awaits it: the final answer's head, the body's chunks, the end.
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <curl/curl.h>

#include "shell/async.hpp"
#include "shell/net/http_client.hpp"
#include "shell/net/transfer_engine.hpp"

namespace kvshell {

struct HttpEnd {
    std::optional<HttpError> error;
};
using HttpEvent = std::variant<HttpResponseHead, std::string, HttpEnd>;
using HttpEvents = std::deque<HttpEvent>;

class CurlTransfer final : public EngineTransfer {
public:
    struct Deleter {
        void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    // Everything set up for the first hop, or the builder error.
    static HttpResult<std::shared_ptr<CurlTransfer>> create(const std::string& url,
                                                            const HttpHeaders& headers,
                                                            const HttpClientOptions& options);
    CurlTransfer(const HttpClientOptions& options, std::string url);

    CURL* easy() const override { return easy_.get(); }
    bool finished(CURLcode code) override;

    // Awaits the events that have arrived since the last call, at least one.
    class NextEvents {
    public:
        explicit NextEvents(CurlTransfer& transfer) : transfer_(transfer) {}
        bool await_ready() { return transfer_.take_events(taken_); }
        template <class Promise>
        bool await_suspend(std::coroutine_handle<Promise> awaiting) {
            return transfer_.wait_for_events(awaiting, awaiting.promise().executor, taken_);
        }
        HttpEvents await_resume() {
            if (taken_.empty()) {
                transfer_.take_events(taken_);
            }
            return std::move(taken_);
        }

    private:
        CurlTransfer& transfer_;
        HttpEvents taken_;
    };
    NextEvents next_events() { return NextEvents(*this); }

    // The awaiting task has stopped listening; libcurl's callbacks stop the transfer.
    void abandon() { abandoned_ = true; }

    // libcurl's callbacks, on the network thread.
    bool header_line(std::string_view line);
    bool body_chunk(std::string_view chunk);

private:
    bool configure(const HttpHeaders& headers);
    bool configure_hop(const std::string& url);
    bool next_hop();
    long response_code() const;
    std::string effective_url() const;
    bool end_of_headers();
    void complete_head();
    HttpError transfer_error(CURLcode code) const;

    bool take_events(HttpEvents& into);
    bool wait_for_events(std::coroutine_handle<> awaiting, Executor executor, HttpEvents& into);
    void push(HttpEvent event);

    HttpClientOptions options_;
    std::string first_url_;
    std::unique_ptr<CURL, Deleter> easy_;
    std::unique_ptr<curl_slist, Deleter> header_list_;
    curl_blob trusted_{};
    // Network thread only.
    HttpResponseHead head_;
    bool head_complete_ = false;
    bool redirecting_ = false;
    bool over_limit_ = false;
    int hops_ = 0;
    std::uint64_t received_ = 0;
    std::atomic<bool> abandoned_{false};
    // Shared with the awaiting task.
    std::mutex mutex_;
    HttpEvents events_;
    std::coroutine_handle<> waiter_;
    Executor executor_;
};

}  // namespace kvshell
