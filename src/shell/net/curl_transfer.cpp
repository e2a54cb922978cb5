#include "shell/net/curl_transfer.hpp"

#include <utility>

#include <fmt/format.h>

#include "shell/net/url_parser.hpp"
#include "support/ascii.hpp"

namespace kvshell {
namespace {

constexpr int redirect_limit = 10;
constexpr const char* web_protocols = "http,https";
// A body that arrives faster than the task takes it waits at this much.
constexpr std::size_t pending_bytes_limit = std::size_t{1} << 20;

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

HttpError error_for_url(HttpErrorKind kind, std::string_view text, std::string_view url) {
    return {kind, fmt::format("{} for url ({})", text, url)};
}

HttpError builder_error() {
    return {HttpErrorKind::builder, "builder error"};
}

HttpError redirect_error(std::string_view url) {
    return error_for_url(HttpErrorKind::redirect, "error following redirect", url);
}

// Nothing may be thrown through libcurl: a failed allocation ends the transfer instead.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    const auto length = size * count;
    try {
        return static_cast<CurlTransfer*>(user)->header_line({data, length}) ? length : 0;
    } catch (...) {
        return 0;
    }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    const auto length = size * count;
    try {
        return static_cast<CurlTransfer*>(user)->body_chunk({data, length});
    } catch (...) {
        return 0;
    }
}

bool append_header(std::unique_ptr<curl_slist, CurlTransfer::Deleter>& list, const std::string& line) {
    if (auto* grown = curl_slist_append(list.get(), line.c_str())) {
        static_cast<void>(list.release());
        list.reset(grown);
        return true;
    }
    return false;
}

}  // namespace

CurlTransfer::CurlTransfer(const HttpClientOptions& options, std::string url)
    : options_(options), first_url_(std::move(url)), easy_(curl_easy_init()) {}

HttpResult<std::shared_ptr<CurlTransfer>> CurlTransfer::create(const std::string& url,
                                                               const HttpHeaders& headers,
                                                               const HttpClientOptions& options) {
    if (!parse_url(url)) {
        return std::unexpected(error_for_url(HttpErrorKind::builder, "builder error", url));
    }
    auto transfer = std::make_shared<CurlTransfer>(options, url);
    transfer->self_ = transfer;
    if (!transfer->easy_ || !transfer->configure(headers) || !transfer->configure_hop(url)) {
        return std::unexpected(builder_error());
    }
    return transfer;
}

bool CurlTransfer::configure(const HttpHeaders& headers) {
    bool has_accept = false;
    for (const auto& [name, value] : headers) {
        has_accept = has_accept || korvessa::equal_ignoring_ascii_case(name, "Accept");
        // "Name;" is libcurl's spelling of a header with an empty value.
        if (!append_header(header_list_, value.empty() ? name + ";" : name + ": " + value)) {
            return false;
        }
    }
    // Without an Accept of ours libcurl would add "Accept: */*"; we send none then.
    if (!has_accept && !append_header(header_list_, "Accept:")) {
        return false;
    }
    CURL* handle = easy_.get();
    // Redirects are followed here, hop by hop, so that each hop gets its own
    // scheme check and proxy; libcurl only reports them.
    bool configured = curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_USERAGENT, options_.user_agent.c_str()) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list_.get()) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, web_protocols) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                      // A fresh client per request: no connection of another request is reused.
                      curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_HEADERDATA, this) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_WRITEDATA, this) == CURLE_OK;
    // The connection borrows the process's parsed store rather than reading the
    // system's certificates for itself; libcurl gets no locations of its own.
    if (auto trust =
            TransferEngine::process().trust_stores().with_extra(options_.extra_trusted_certificates_pem)) {
        trust_ = std::move(*trust);
    }
    configured = configured && curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, lend_trust_store) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, trust_.get()) == CURLE_OK;
    return configured;
}

bool CurlTransfer::configure_hop(const std::string& url) {
    const auto parsed = parse_url(url);
    if (!parsed) {
        return false;
    }
    const auto proxy = choose_proxy(parsed->scheme, options_.environment);
    CURL* handle = easy_.get();
    return curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
           // Set even when empty, so that libcurl reads no proxy variables itself.
           curl_easy_setopt(handle, CURLOPT_PROXY, proxy.proxy.c_str()) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_NOPROXY, proxy.no_proxy.c_str()) == CURLE_OK;
}

long CurlTransfer::response_code() const {
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    return code;
}

std::string CurlTransfer::effective_url() const {
    char* url = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &url);
    return url ? std::string(url) : first_url_;
}

bool CurlTransfer::header_line(std::string_view line) {
    if (abandoned_) {
        return false;
    }
    if (line.starts_with("HTTP/")) {
        // A new answer begins (after an interim answer).
        head_.headers.clear();
        head_complete_ = false;
        redirecting_ = false;
        return true;
    }
    line = trim(line);
    if (line.empty()) {
        return end_of_headers();
    }
    if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        head_.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                   std::string(trim(line.substr(colon + 1))));
    }
    return true;
}

bool CurlTransfer::end_of_headers() {
    const auto status = response_code();
    if (status < 200) {
        return true;
    }
    // A 3xx answer that names a Location leads to the next hop; its head is not the final one.
    if (status >= 300 && status < 400 && status != 304 && find_header(head_.headers, "Location")) {
        redirecting_ = true;
        return true;
    }
    complete_head();
    return true;
}

void CurlTransfer::complete_head() {
    head_.status = response_code();
    head_.url = effective_url();
    head_complete_ = true;
    push(head_);
}

std::size_t CurlTransfer::body_chunk(std::string_view chunk) {
    if (abandoned_) {
        return 0;
    }
    if (redirecting_) {
        return chunk.size();  // a redirect's own body is not the answer's
    }
    if (!head_complete_) {
        complete_head();
    }
    {
        std::lock_guard lock(mutex_);
        if (pending_.bytes.size() >= pending_bytes_limit) {
            // libcurl hands the chunk over again once the task has caught up.
            paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
    }
    received_ += chunk.size();
    if (options_.body_limit && received_ > *options_.body_limit) {
        over_limit_ = true;
        return 0;
    }
    push(HttpChunk{chunk.size()}, chunk);
    return chunk.size();
}

bool CurlTransfer::next_hop() {
    char* target = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_REDIRECT_URL, &target);
    if (target == nullptr || ++hops_ > redirect_limit) {
        push(HttpEnd{redirect_error(effective_url())});
        return false;
    }
    const std::string next(target);
    // A redirect must not take the request off TLS.
    if (const auto parsed = parse_url(next); !parsed || korvessa::ascii_lower(parsed->scheme) != "https") {
        push(HttpEnd{redirect_error(next)});
        return false;
    }
    if (!configure_hop(next)) {
        push(HttpEnd{builder_error()});
        return false;
    }
    head_ = {};
    head_complete_ = false;
    redirecting_ = false;
    received_ = 0;
    return true;
}

bool CurlTransfer::finished(CURLcode code) {
    if (code == CURLE_OK && redirecting_) {
        return next_hop();
    }
    if (code != CURLE_OK) {
        push(HttpEnd{transfer_error(code)});
        return false;
    }
    if (!head_complete_) {
        complete_head();  // an answer without a blank line after its head
    }
    push(HttpEnd{});
    return false;
}

HttpError CurlTransfer::transfer_error(CURLcode code) const {
    const auto url = effective_url();
    switch (code) {
        case CURLE_TOO_MANY_REDIRECTS:
            return redirect_error(url);
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return error_for_url(HttpErrorKind::builder, "builder error", url);
        case CURLE_OUT_OF_MEMORY:
        case CURLE_FAILED_INIT:
            return builder_error();
        default:
            break;
    }
    if (head_complete_ || over_limit_) {
        return error_for_url(HttpErrorKind::body, "request or response body error", url);
    }
    return error_for_url(HttpErrorKind::request, "error sending request", url);
}

void CurlTransfer::push(HttpEvent event, std::string_view chunk) {
    std::coroutine_handle<> waiter;
    Executor executor;
    {
        std::lock_guard lock(mutex_);
        pending_.bytes.append(chunk);
        pending_.events.push_back(std::move(event));
        waiter = std::exchange(waiter_, {});
        if (waiter) {
            executor = std::move(executor_);
        }
    }
    if (waiter) {
        executor([waiter] { waiter.resume(); });
    }
}

bool CurlTransfer::take_events(HttpBatch& into) {
    bool resume = false;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) {
            return false;
        }
        // The task's emptied buffers come back here, capacity and all.
        std::swap(into, pending_);
        resume = std::exchange(paused_, false);
    }
    if (resume) {
        if (auto self = self_.lock()) {
            TransferEngine::process().resume(self);
        }
    }
    return true;
}

bool CurlTransfer::wait_for_events(std::coroutine_handle<> awaiting, Executor executor, HttpBatch& into) {
    std::unique_lock lock(mutex_);
    if (!pending_.empty()) {
        lock.unlock();
        return !take_events(into);  // go on at once
    }
    waiter_ = awaiting;
    executor_ = std::move(executor);
    return true;
}

}  // namespace kvshell
