#include "shell/net/http_client.hpp"

#include <algorithm>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include "shell/net/url_parser.hpp"
#include "support/ascii.hpp"

namespace kvshell {
namespace {

constexpr long redirect_limit = 10;
constexpr const char* web_protocols = "http,https";

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// libcurl's global set-up is not safe to race; a function-local static runs it once.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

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

// The hashed certificate folder of the system store, as libcurl was built to use.
const char* system_certificate_folder() {
    const auto* version = curl_version_info(CURLVERSION_NOW);
    return version != nullptr && version->capath != nullptr ? version->capath : "/etc/ssl/certs";
}

// What one transfer collects while libcurl runs it.
class Transfer {
public:
    Transfer(CURL* easy, const HttpClient::HeadHandler& on_head, const HttpClient::ChunkHandler& on_chunk)
        : easy_(easy), on_head_(on_head), on_chunk_(on_chunk) {}

    bool header_line(std::string_view line) {
        if (line.starts_with("HTTP/")) {
            // A new answer begins (after a redirect or an interim answer).
            head_.headers.clear();
            head_complete_ = false;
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

    bool body_chunk(std::string_view chunk) {
        if (!head_complete_ && !complete_head()) {
            return false;
        }
        if (on_chunk_) {
            on_chunk_(chunk);
        }
        return true;
    }

    // Called after a successful transfer, for answers without a blank line.
    void finish() {
        if (!head_complete_) {
            record_head();
        }
    }

    bool head_complete() const { return head_complete_; }
    bool stopped_by_caller() const { return stopped_; }
    HttpResponseHead take_head() { return std::move(head_); }

    std::string effective_url() const {
        char* url = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url);
        return url ? std::string(url) : std::string();
    }

private:
    long response_code() const {
        long code = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    // libcurl follows a 3xx answer that names a Location; its head is not the final one.
    bool is_followed_redirect(long status) const {
        return status >= 300 && status < 400 && status != 304 && find_header(head_.headers, "Location");
    }

    bool end_of_headers() {
        const auto status = response_code();
        if (status < 200 || is_followed_redirect(status)) {
            return true;
        }
        return complete_head();
    }

    void record_head() {
        head_.status = response_code();
        head_.url = effective_url();
        head_complete_ = true;
    }

    bool complete_head() {
        record_head();
        if (on_head_ && !on_head_(head_)) {
            stopped_ = true;
            return false;
        }
        return true;
    }

    CURL* easy_;
    const HttpClient::HeadHandler& on_head_;
    const HttpClient::ChunkHandler& on_chunk_;
    HttpResponseHead head_;
    bool head_complete_ = false;
    bool stopped_ = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    const auto length = size * count;
    return static_cast<Transfer*>(user)->header_line({data, length}) ? length : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    const auto length = size * count;
    return static_cast<Transfer*>(user)->body_chunk({data, length}) ? length : 0;
}

HeaderList request_headers(const HttpHeaders& headers) {
    HeaderList list;
    const auto append = [&list](const std::string& line) {
        if (auto* grown = curl_slist_append(list.get(), line.c_str())) {
            static_cast<void>(list.release());
            list.reset(grown);
            return true;
        }
        return false;
    };
    bool has_accept = false;
    for (const auto& [name, value] : headers) {
        has_accept = has_accept || korvessa::equal_ignoring_ascii_case(name, "Accept");
        // "Name;" is libcurl's spelling of a header with an empty value.
        if (!append(value.empty() ? name + ";" : name + ": " + value)) {
            return nullptr;
        }
    }
    // Without an Accept of ours libcurl would add "Accept: */*"; we send none then.
    if (!has_accept && !append("Accept:")) {
        return nullptr;
    }
    return list;
}

HttpError transfer_error(CURLcode code, const Transfer& transfer, const std::string& requested_url) {
    auto url = transfer.effective_url();
    if (url.empty()) {
        url = requested_url;
    }
    switch (code) {
        case CURLE_TOO_MANY_REDIRECTS:
            return error_for_url(HttpErrorKind::redirect, "error following redirect", url);
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return error_for_url(HttpErrorKind::builder, "builder error", url);
        case CURLE_OUT_OF_MEMORY:
        case CURLE_FAILED_INIT:
            return builder_error();
        default:
            break;
    }
    if (transfer.head_complete()) {
        return error_for_url(HttpErrorKind::body, "request or response body error", url);
    }
    return error_for_url(HttpErrorKind::request, "error sending request", url);
}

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

HttpResult<nlohmann::json> decode_json_body(std::string_view body) {
    auto value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded()) {
        return std::unexpected(HttpError{HttpErrorKind::decode, "error decoding response body"});
    }
    return value;
}

HttpResult<HttpClient> HttpClient::create(HttpClientOptions options) {
    if (!curl_ready() || !options.environment) {
        return std::unexpected(builder_error());
    }
    return HttpClient(std::move(options));
}

HttpResult<HttpResponseHead> HttpClient::get_streaming(const std::string& url, const HttpHeaders& headers,
                                                       const HeadHandler& on_head,
                                                       const ChunkHandler& on_chunk) const {
    const auto parsed = parse_url(url);
    if (!parsed) {
        return std::unexpected(error_for_url(HttpErrorKind::builder, "builder error", url));
    }
    const EasyHandle easy(curl_easy_init());
    auto header_list = request_headers(headers);
    if (!easy || !header_list) {
        return std::unexpected(builder_error());
    }
    Transfer transfer(easy.get(), on_head, on_chunk);
    const auto proxy = choose_proxy(parsed->scheme, options_.environment);
    const auto& extra_pem = options_.extra_trusted_certificates_pem;
    curl_blob trusted{const_cast<char*>(extra_pem.data()), extra_pem.size(), CURL_BLOB_COPY};

    CURL* handle = easy.get();
    bool configured = curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_USERAGENT, options_.user_agent.c_str()) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get()) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, web_protocols) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, web_protocols) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_MAXREDIRS, redirect_limit) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
                      // Set even when empty, so that libcurl reads no proxy variables itself.
                      curl_easy_setopt(handle, CURLOPT_PROXY, proxy.proxy.c_str()) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_NOPROXY, proxy.no_proxy.c_str()) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
                      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    if (configured && !extra_pem.empty()) {
        // A blob takes the place of the system bundle file, but the system's
        // certificate folder is still consulted, so the store stays trusted.
        configured = curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &trusted) == CURLE_OK &&
                     curl_easy_setopt(handle, CURLOPT_CAPATH, system_certificate_folder()) == CURLE_OK;
    }
    if (!configured) {
        return std::unexpected(builder_error());
    }

    const auto code = curl_easy_perform(handle);
    if (code != CURLE_OK && !transfer.stopped_by_caller()) {
        return std::unexpected(transfer_error(code, transfer, url));
    }
    transfer.finish();
    return transfer.take_head();
}

HttpResult<HttpResponse> HttpClient::get(const std::string& url, const HttpHeaders& headers) const {
    HttpResponse response;
    auto head = get_streaming(url, headers, nullptr,
                              [&response](std::string_view chunk) { response.body.append(chunk); });
    if (!head) {
        return std::unexpected(head.error());
    }
    response.head = std::move(*head);
    return response;
}

}  // namespace kvshell
