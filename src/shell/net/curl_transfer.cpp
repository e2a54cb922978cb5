#include "shell/net/curl_transfer.hpp"

#include <utility>

#include "shell/net/transfer_error.hpp"
#include "shell/net/url_parser.hpp"
#include "support/ascii.hpp"

namespace kvshell {
namespace {

constexpr int redirect_limit = 10;
constexpr const char* web_protocols = "http,https";

// A header line's own blanks and its line end.
std::string_view trim(std::string_view text) {
    return korvessa::ascii_trim(text, " \t\r\n");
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

CurlTransfer::CurlTransfer(const HttpClientOptions& options, std::string url, TransferEngine::Handle engine)
    : options_(options), first_url_(std::move(url)), engine_(std::move(engine)), easy_(curl_easy_init()) {}

HttpResult<std::shared_ptr<CurlTransfer>> CurlTransfer::create(const std::string& url,
                                                               const HeaderList& headers,
                                                               const HttpClientOptions& options,
                                                               TransferEngine::Handle engine) {
    if (!parse_url(url)) {
        return std::unexpected(transfer_error(CURLE_URL_MALFORMAT, TransferStage::sending, url));
    }
    // The constructor is private: make_shared cannot reach it.
    std::shared_ptr<CurlTransfer> transfer(new CurlTransfer(options, url, std::move(engine)));
    if (!transfer->easy_ || !transfer->configure(headers) || !transfer->configure_hop(url)) {
        return std::unexpected(builder_error());
    }
    return transfer;
}

bool CurlTransfer::configure(const HeaderList& headers) {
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
    // The connection borrows the engine's parsed store rather than reading the
    // system's certificates for itself; libcurl gets no locations of its own.
    if (auto trust = engine_.trust_store(options_.extra_trusted_certificates_pem)) {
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
        if (pending_.bytes.size() >= behind_bytes_limit || pending_.events.size() >= behind_events_limit) {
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
        end(HttpEnd{redirect_error(effective_url())});
        return false;
    }
    const std::string next(target);
    // A redirect must not take the request off TLS.
    if (const auto parsed = parse_url(next); !parsed || korvessa::ascii_lower(parsed->scheme) != "https") {
        end(HttpEnd{redirect_error(next)});
        return false;
    }
    if (!configure_hop(next)) {
        end(HttpEnd{builder_error()});
        return false;
    }
    head_ = {};
    head_complete_ = false;
    redirecting_ = false;
    received_ = 0;
    return true;
}

bool CurlTransfer::finished(CURLcode code) noexcept {
    try {
        if (code == CURLE_OK && redirecting_) {
            return next_hop();
        }
        end(end_for(code));
    } catch (...) {
        // Out of memory for the end's text: the task still hears that it ended.
        end(HttpEnd{builder_error()});
    }
    return false;
}

void CurlTransfer::not_started() noexcept {
    end(HttpEnd{builder_error()});
}

HttpEnd CurlTransfer::end_for(CURLcode code) {
    if (code != CURLE_OK) {
        const auto stage = head_complete_ || over_limit_ ? TransferStage::answering : TransferStage::sending;
        return HttpEnd{transfer_error(code, stage, effective_url())};
    }
    if (!head_complete_) {
        complete_head();  // an answer without a blank line after its head
    }
    return HttpEnd{};
}

// Takes no memory: the end has its own place in the batch.
void CurlTransfer::end(HttpEnd end) noexcept {
    {
        std::lock_guard lock(mutex_);
        pending_.end = std::move(end);
    }
    wake();
}

void CurlTransfer::push(HttpEvent event, std::string_view chunk) {
    {
        std::lock_guard lock(mutex_);
        pending_.bytes.append(chunk);
        pending_.events.push_back(std::move(event));
    }
    wake();
}

// A resumption that cannot be posted (the runtime's queue is out of memory)
// leaves the waiter in place, so that the engine can post it later. The
// executor (which only queues the step) is called where it is kept, under the
// lock: a copy of it could be the last hold on the task's shell, and that must
// not end on the network thread. A step that a shut-down runtime refused frees
// its task when `step` goes, after the lock.
void CurlTransfer::wake() noexcept {
    std::shared_ptr<TaskStep> step;
    std::lock_guard lock(mutex_);
    if (!waiter_) {
        wake_owed_ = false;
        return;
    }
    try {
        step = std::make_shared<TaskStep>(waiter_, waiter_root_);
        executor_(task_step_job(step));
        waiter_ = {};
        waiter_root_ = {};
        wake_owed_ = false;
    } catch (...) {
        if (step) {
            step->keep_task();  // posted again later, as another step
        }
        wake_owed_ = true;
    }
}

bool CurlTransfer::has_events() {
    std::lock_guard lock(mutex_);
    return !pending_.empty();
}

// Events that arrived since the task looked let it go on at once.
bool CurlTransfer::wait_for_events(std::coroutine_handle<> awaiting, const Executor& executor,
                                   std::coroutine_handle<> root) {
    std::lock_guard lock(mutex_);
    if (!pending_.empty()) {
        return false;
    }
    executor_ = executor;
    waiter_ = awaiting;
    waiter_root_ = root;
    return true;
}

void CurlTransfer::take_events(HttpBatch& into) {
    bool resume = false;
    Executor done_with;
    {
        std::lock_guard lock(mutex_);
        // The task's emptied buffers come back here, capacity and all.
        std::swap(into, pending_);
        resume = std::exchange(paused_, false);
        done_with = std::exchange(executor_, {});  // let go here, on the task's thread
    }
    if (resume) {
        engine_.resume(shared_from_this());
    }
}

void CurlTransfer::abandon() {
    abandoned_ = true;
    engine_.cancel(shared_from_this());
}

}  // namespace kvshell
