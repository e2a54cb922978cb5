// The shell's HTTP client: GET requests over TLS with the updater's fixed
// identity, each on a fresh connection, all driven by the network thread of
// the engine it was made with. A request suspends the task that awaits it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/build_settings.hpp"
#include "shell/net/http_error.hpp"
#include "shell/net/http_message.hpp"
#include "shell/net/http_proxy.hpp"
#include "shell/net/json_body.hpp"
#include "shell/net/transfer_engine.hpp"
#include "shell/tasks/async.hpp"

namespace kvshell {

// The User-Agent product token of the updater component.
inline constexpr std::string_view updater_user_agent = "kvshell-updater/1.0.0";

// The headers with Accept set to `accept`, unless an Accept is among them.
HeaderList with_default_accept(HeaderList headers, std::string_view accept);

// A status of 200 to 299.
bool successful_status(long status);

struct HttpResponseHead {
    long status = 0;
    HeaderList headers;  // of the final answer, after redirects
    std::string url;     // the URL that answered
};

struct HttpClientOptions {
    std::string user_agent{updater_user_agent};
    // PEM certificates trusted besides the system store; only test builds have any.
    std::string extra_trusted_certificates_pem{korvessa::build_settings().extra_trusted_certificates_pem};
    // Read anew for every hop of a request, by that hop's scheme.
    EnvironmentLookup environment = process_environment;
    // A longer body ends the request with the body error.
    std::optional<std::uint64_t> body_limit = std::nullopt;
};

// A value: cheap to copy, and each request carries its own copy.
class HttpClient {
public:
    // Called on the awaiting task once the final answer's status and headers
    // are in; returning false leaves the body unread.
    using HeadHandler = std::function<bool(const HttpResponseHead&)>;
    // Called on the awaiting task per received piece of the body, in arrival
    // order; returning false stops the transfer and leaves the rest unread.
    using ChunkHandler = std::function<bool(std::string_view chunk)>;

    // A client of no engine: every request ends with the builder error.
    HttpClient() = default;
    explicit HttpClient(const TransferEngine& engine, HttpClientOptions options = {})
        : engine_(engine.handle()), options_(std::move(options)) {}

    // The same engine, and a body longer than `limit` ends a request with the body error.
    HttpClient with_body_limit(std::uint64_t limit) const;

    // Sends GET with exactly these headers besides User-Agent and Host; the
    // Accept given replaces any default, and no compressed encoding is asked
    // for. Redirects are followed to https addresses only, at most 10 of them;
    // any other ends the request with the redirect error. A request whose
    // engine stops ends with an error.
    Async<HttpResult<HttpResponseHead>> get(std::string url, HeaderList headers, HeadHandler on_head,
                                            ChunkHandler on_chunk) const;

private:
    TransferEngine::Handle engine_;
    HttpClientOptions options_;
};

}  // namespace kvshell
