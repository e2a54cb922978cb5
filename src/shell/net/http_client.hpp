// The shell's HTTP client: GET requests over TLS, one fresh connection setup
// per request, with the updater's fixed identity.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/build_settings.hpp"
#include "shell/net/http_proxy.hpp"

namespace kvshell {

// The User-Agent product token of the updater component.
inline constexpr std::string_view updater_user_agent = "kvshell-updater/1.0.0";

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The first header of that name (names compare without regard to case).
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

enum class HttpErrorKind : std::uint8_t { builder, request, redirect, body, decode };

// What went wrong, with its display text ("error sending request for url (…)").
// The underlying cause is deliberately not part of the text.
struct HttpError {
    HttpErrorKind kind;
    std::string message;
};

template <class T>
using HttpResult = std::expected<T, HttpError>;

struct HttpResponseHead {
    long status = 0;
    HttpHeaders headers;  // of the final answer, after redirects
    std::string url;      // the URL that answered
};

struct HttpResponse {
    HttpResponseHead head;
    std::string body;
};

// Parses a whole body as JSON; "error decoding response body" when it is not.
HttpResult<nlohmann::json> decode_json_body(std::string_view body);

struct HttpClientOptions {
    std::string user_agent{updater_user_agent};
    // PEM certificates trusted besides the system store; only test builds have any.
    std::string extra_trusted_certificates_pem{korvessa::build_settings().extra_trusted_certificates_pem};
    EnvironmentLookup environment = process_environment;
};

class HttpClient {
public:
    // Called once the final answer's status and headers are in; returning
    // false leaves the body unread.
    using HeadHandler = std::function<bool(const HttpResponseHead&)>;
    // Called per received piece of the body, in arrival order.
    using ChunkHandler = std::function<void(std::string_view chunk)>;

    static HttpResult<HttpClient> create(HttpClientOptions options = {});

    // Sends GET with exactly these headers besides User-Agent and Host; the
    // Accept given replaces any default, and no compressed encoding is asked for.
    HttpResult<HttpResponseHead> get_streaming(const std::string& url, const HttpHeaders& headers,
                                               const HeadHandler& on_head,
                                               const ChunkHandler& on_chunk) const;

    // As above, reading the whole body of every answer.
    HttpResult<HttpResponse> get(const std::string& url, const HttpHeaders& headers) const;

private:
    explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}

    HttpClientOptions options_;
};

}  // namespace kvshell
