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

#include "shell/net/http_client.hpp"
#include "shell/net/transfer_engine.hpp"
#include "shell/net/trust_store.hpp"
#include "shell/tasks/async.hpp"

namespace kvshell {

struct HttpEnd {
    std::optional<HttpError> error;
};
// A chunk's length; its bytes follow the batch's earlier chunks in its buffer.
struct HttpChunk {
    std::size_t length;
};
using HttpEvent = std::variant<HttpResponseHead, HttpChunk>;

// The events that arrived since the task last looked, with their chunks'
// bytes in one buffer: the two sides swap buffers rather than allocate per chunk.
// The end has a place of its own, so that recording it never needs memory.
struct HttpBatch {
    std::deque<HttpEvent> events;
    std::string bytes;
    std::optional<HttpEnd> end;
    bool empty() const { return events.empty() && !end; }
    void clear() {
        events.clear();
        bytes.clear();
        end.reset();
    }
};

// Made only by create(), so that it always knows its own shared owner.
class CurlTransfer final : public std::enable_shared_from_this<CurlTransfer> {
public:
    // A body that arrives faster than the task takes it waits once this much
    // is queued: bytes, or events, so that tiny chunks hold no more than large ones.
    static constexpr std::size_t behind_bytes_limit = std::size_t{1} << 20;
    static constexpr std::size_t behind_events_limit = 1024;

    struct Deleter {
        void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    // Everything set up for the first hop on `engine`, or the builder error.
    static HttpResult<std::shared_ptr<CurlTransfer>> create(const std::string& url, const HeaderList& headers,
                                                            const HttpClientOptions& options,
                                                            TransferEngine::Handle engine);
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Hands the transfer to the network thread.
    void start() { engine_.start(shared_from_this()); }
    // The awaiting task has stopped listening: the transfer ends there.
    void abandon();

    // Awaits the events that have arrived since the last call, at least one.
    // Only await_resume takes them (and lets a paused body go on); the other
    // two only look, and register the waiter, under the lock.
    class NextEvents {
    public:
        NextEvents(CurlTransfer& transfer, HttpBatch& batch) : transfer_(transfer), batch_(batch) {}
        bool await_ready() { return transfer_.has_events(); }
        template <class Promise>
        bool await_suspend(std::coroutine_handle<Promise> awaiting) {
            return transfer_.wait_for_events(awaiting, awaiting.promise().executor, awaiting.promise().root);
        }
        void await_resume() { transfer_.take_events(batch_); }

    private:
        CurlTransfer& transfer_;
        HttpBatch& batch_;
    };
    // `batch` must be empty; the events are swapped into it.
    NextEvents next_events(HttpBatch& batch) { return NextEvents(*this, batch); }

    // On the network thread. libcurl's callbacks: body_chunk answers as a
    // write callback does (the length taken, CURL_WRITEFUNC_PAUSE, or 0 to stop).
    bool header_line(std::string_view line);
    std::size_t body_chunk(std::string_view chunk);
    CURL* easy() const { return easy_.get(); }
    // libcurl is done with the easy handle (which is out of the multi handle
    // by now); true when the transfer has set up its next hop and is to run
    // again. Otherwise the transfer has recorded its end.
    bool finished(CURLcode code) noexcept;
    // The engine could not take the transfer on; it records its end.
    void not_started() noexcept;
    // Whether the task's resumption could not be posted, and posting it again.
    bool owes_wake() const noexcept { return wake_owed_; }
    void retry_wake() noexcept { wake(); }

private:
    CurlTransfer(const HttpClientOptions& options, std::string url, TransferEngine::Handle engine);

    bool configure(const HeaderList& headers);
    bool configure_hop(const std::string& url);
    bool next_hop();
    long response_code() const;
    std::string effective_url() const;
    bool end_of_headers();
    void complete_head();
    HttpEnd end_for(CURLcode code);
    void end(HttpEnd end) noexcept;

    bool has_events();
    bool wait_for_events(std::coroutine_handle<> awaiting, const Executor& executor,
                         std::coroutine_handle<> root);
    void take_events(HttpBatch& into);
    void push(HttpEvent event, std::string_view chunk = {});
    void wake() noexcept;

    HttpClientOptions options_;
    std::string first_url_;
    TransferEngine::Handle engine_;
    std::unique_ptr<CURL, Deleter> easy_;
    std::unique_ptr<curl_slist, Deleter> header_list_;
    std::shared_ptr<const TrustStore> trust_;
    // Network thread only.
    HttpResponseHead head_;
    bool head_complete_ = false;
    bool redirecting_ = false;
    bool over_limit_ = false;
    // A resumption that could not be posted; the engine posts it again.
    bool wake_owed_ = false;
    int hops_ = 0;
    std::uint64_t received_ = 0;
    std::atomic<bool> abandoned_{false};
    // Shared with the awaiting task.
    std::mutex mutex_;
    HttpBatch pending_;
    // Set while the body waits for the task to take what has arrived.
    bool paused_ = false;
    std::coroutine_handle<> waiter_;
    std::coroutine_handle<> waiter_root_;  // what a refused resumption frees
    // Held from the wait until the task takes its events, and let go there:
    // the last hold on what it captures is never dropped on the network thread.
    Executor executor_;
};

}  // namespace kvshell
