#include "shell/net/http_client.hpp"

#include <memory>
#include <variant>

#include "shell/net/curl_transfer.hpp"

namespace kvshell {
namespace {

// A transfer on the network thread for as long as the task listens to it:
// a task that stops early (or unwinds) ends it there.
class RunningTransfer {
public:
    RunningTransfer(std::shared_ptr<CurlTransfer> transfer, HttpClient::HeadHandler on_head,
                    HttpClient::ChunkHandler on_chunk)
        : transfer_(std::move(transfer)), on_head_(std::move(on_head)), on_chunk_(std::move(on_chunk)) {
        transfer_->start();
    }
    ~RunningTransfer() {
        if (!ended_) {
            transfer_->abandon();
        }
    }
    RunningTransfer(const RunningTransfer&) = delete;
    RunningTransfer& operator=(const RunningTransfer&) = delete;

    CurlTransfer::NextEvents next_events(HttpBatch& batch) { return transfer_->next_events(batch); }

    // Hands the events to the handlers in arrival order; gives the request's
    // result once it is known.
    std::optional<HttpResult<HttpResponseHead>> deliver(HttpBatch& batch) {
        std::size_t offset = 0;
        for (auto& event : batch.events) {
            if (auto* arrived = std::get_if<HttpResponseHead>(&event)) {
                head_ = std::move(*arrived);
                if (on_head_ && !on_head_(*head_)) {
                    return std::move(*head_);
                }
            } else {
                const auto length = std::get<HttpChunk>(event).length;
                if (on_chunk_ && !on_chunk_(std::string_view(batch.bytes).substr(offset, length))) {
                    return std::move(head_).value_or(HttpResponseHead{});
                }
                offset += length;
            }
        }
        if (batch.end) {
            ended_ = true;
            if (batch.end->error) {
                return std::unexpected(std::move(*batch.end->error));
            }
            return std::move(head_).value_or(HttpResponseHead{});
        }
        return std::nullopt;
    }

private:
    std::shared_ptr<CurlTransfer> transfer_;
    HttpClient::HeadHandler on_head_;
    HttpClient::ChunkHandler on_chunk_;
    std::optional<HttpResponseHead> head_;
    bool ended_ = false;
};

Async<HttpResult<HttpResponseHead>> run_request(std::shared_ptr<CurlTransfer> created,
                                                HttpClient::HeadHandler on_head,
                                                HttpClient::ChunkHandler on_chunk) {
    RunningTransfer transfer(std::move(created), std::move(on_head), std::move(on_chunk));
    HttpBatch batch;
    while (true) {
        batch.clear();
        co_await transfer.next_events(batch);
        if (auto done = transfer.deliver(batch)) {
            co_return std::move(*done);
        }
    }
}

Async<HttpResult<HttpResponseHead>> refused(HttpError error) {
    co_return std::unexpected(std::move(error));
}

}  // namespace

HeaderList with_default_accept(HeaderList headers, std::string_view accept) {
    if (!find_header(headers, "Accept")) {
        headers.emplace_back("Accept", accept);
    }
    return headers;
}

bool successful_status(long status) {
    return status >= 200 && status <= 299;
}

HttpClient HttpClient::with_body_limit(std::uint64_t limit) const {
    auto limited = *this;
    limited.options_.body_limit = limit;
    return limited;
}

// The transfer is made here, before the task awaits it, so that the request
// holds copies of the client's options and nothing of the client itself.
Async<HttpResult<HttpResponseHead>> HttpClient::get(std::string url, HeaderList headers, HeadHandler on_head,
                                                    ChunkHandler on_chunk) const {
    auto created = CurlTransfer::create(url, headers, options_, engine_);
    if (!created) {
        return refused(std::move(created.error()));
    }
    return run_request(std::move(*created), std::move(on_head), std::move(on_chunk));
}

}  // namespace kvshell
