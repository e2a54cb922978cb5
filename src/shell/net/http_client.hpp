// The shell's HTTP client: GET requests over TLS with the updater's fixed
// identity, each on a fresh connection, all driven by the process's one
// network thread. A request suspends the task that awaits it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/build_settings.hpp"
#include "shell/async.hpp"
#include "shell/net/http_error.hpp"
#include "shell/net/http_proxy.hpp"
#include "shell/net/json_body.hpp"

namespace kvshell {

// The User-Agent product token of the updater component.
inline constexpr std::string_view updater_user_agent = "kvshell-updater/1.0.0";

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The first header of that name (names compare without regard to case).
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

struct HttpResponseHead {
    long status = 0;
    HttpHeaders headers;  // of the final answer, after redirects
    std::string url;      // the URL that answered
};

struct HttpResponse {
    HttpResponseHead head;
    std::string body;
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

class HttpClient {
public:
    // Called on the awaiting task once the final answer's status and headers
    // are in; returning false leaves the body unread.
    using HeadHandler = std::function<bool(const HttpResponseHead&)>;
    // Called on the awaiting task per received piece of the body, in arrival
    // order; returning false stops the transfer and leaves the rest unread.
    using ChunkHandler = std::function<bool(std::string_view chunk)>;

    static HttpResult<HttpClient> create(HttpClientOptions options = {});

    // Sends GET with exactly these headers besides User-Agent and Host; the
    // Accept given replaces any default, and no compressed encoding is asked
    // for. Redirects are followed to https addresses only, at most 10 of them;
    // any other ends the request with the redirect error. The client must
    // outlive the request.
    Async<HttpResult<HttpResponseHead>> get_streaming(std::string url, HttpHeaders headers,
                                                      HeadHandler on_head, ChunkHandler on_chunk) const;

    // As above, reading the whole body of every answer.
    Async<HttpResult<HttpResponse>> get(std::string url, HttpHeaders headers) const;

private:
    explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

    HttpClientOptions options_;
};

}  // namespace kvshell
