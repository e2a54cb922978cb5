#include "shell/net/http_client.hpp"

#include <algorithm>
#include <memory>
#include <variant>

#include "shell/net/curl_transfer.hpp"
#include "shell/net/transfer_engine.hpp"
#include "support/ascii.hpp"

namespace kvshell {
namespace {

// A transfer on the network thread for as long as the task listens to it:
// a task that stops early (or unwinds) ends it there.
class RunningTransfer {
public:
    explicit RunningTransfer(std::shared_ptr<CurlTransfer> transfer) : transfer_(std::move(transfer)) {
        TransferEngine::process().start(transfer_);
    }
    ~RunningTransfer() {
        if (!ended_) {
            transfer_->abandon();
            TransferEngine::process().cancel(transfer_);
        }
    }
    RunningTransfer(const RunningTransfer&) = delete;
    RunningTransfer& operator=(const RunningTransfer&) = delete;

    CurlTransfer::NextEvents next_events(HttpBatch& batch) { return transfer_->next_events(batch); }

    // Hands the events to the handlers in arrival order; gives the request's
    // result once it is known.
    std::optional<HttpResult<HttpResponseHead>> handle(HttpBatch& batch,
                                                       std::optional<HttpResponseHead>& head,
                                                       const HttpClient::HeadHandler& on_head,
                                                       const HttpClient::ChunkHandler& on_chunk) {
        std::size_t offset = 0;
        for (auto& event : batch.events) {
            if (auto* arrived = std::get_if<HttpResponseHead>(&event)) {
                head = std::move(*arrived);
                if (on_head && !on_head(*head)) {
                    return std::move(*head);
                }
            } else {
                const auto length = std::get<HttpChunk>(event).length;
                if (on_chunk && !on_chunk(std::string_view(batch.bytes).substr(offset, length))) {
                    return std::move(head).value_or(HttpResponseHead{});
                }
                offset += length;
            }
        }
        if (batch.end) {
            ended_ = true;
            if (batch.end->error) {
                return std::unexpected(std::move(*batch.end->error));
            }
            return std::move(head).value_or(HttpResponseHead{});
        }
        return std::nullopt;
    }

private:
    std::shared_ptr<CurlTransfer> transfer_;
    bool ended_ = false;
};

}  // namespace

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
    const auto found = std::ranges::find_if(headers, [name](const auto& header) {
        return korvessa::equal_ignoring_ascii_case(header.first, name);
    });
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

HttpResult<HttpClient> HttpClient::create(HttpClientOptions options) {
    if (!options.environment) {
        return std::unexpected(HttpError{HttpErrorKind::builder, "builder error"});
    }
    return HttpClient(std::move(options));
}

Async<HttpResult<HttpResponseHead>> HttpClient::get_streaming(std::string url, HttpHeaders headers,
                                                              HeadHandler on_head,
                                                              ChunkHandler on_chunk) const {
    auto created = CurlTransfer::create(url, headers, options_);
    if (!created) {
        co_return std::unexpected(created.error());
    }
    RunningTransfer transfer(std::move(*created));
    std::optional<HttpResponseHead> head;
    HttpBatch batch;
    while (true) {
        batch.clear();
        co_await transfer.next_events(batch);
        if (auto done = transfer.handle(batch, head, on_head, on_chunk)) {
            co_return std::move(*done);
        }
    }
}

Async<HttpResult<HttpResponse>> HttpClient::get(std::string url, HttpHeaders headers) const {
    HttpResponse response;
    auto head = co_await get_streaming(std::move(url), std::move(headers), nullptr,
                                       [&response](std::string_view chunk) {
                                           response.body.append(chunk);
                                           return true;
                                       });
    if (!head) {
        co_return std::unexpected(std::move(head.error()));
    }
    response.head = std::move(*head);
    co_return response;
}

}  // namespace kvshell
