#include "shell/updater/download_update.hpp"

#include "shell/net/http_client.hpp"
#include "shell/updater/download_answer.hpp"
#include "shell/updater/verify_update_signature.hpp"

namespace kvshell {
namespace {

// More than this is not reserved up front on the server's word alone.
constexpr std::uint64_t largest_reservation = std::uint64_t{2} << 30;

bool successful(long status) {
    return status >= 200 && status <= 299;
}

HttpHeaders download_headers(const HttpHeaders& configured) {
    auto headers = configured;
    if (!find_header(headers, "Accept")) {
        headers.emplace_back("Accept", "application/octet-stream");
    }
    return headers;
}

}  // namespace

Result<std::string> download_update(const korvessa::AvailableUpdate& update,
                                    const DownloadChunkStep& on_chunk, const DownloadEndStep& on_end) {
    auto client = HttpClient::create();
    if (!client) {
        return fail(client.error().message);
    }
    std::string payload;
    std::optional<std::uint64_t> content_length;
    const auto read_head = [&](const HttpResponseHead& head) {
        if (!successful(head.status)) {
            return false;
        }
        if (auto header = find_header(head.headers, "Content-Length")) {
            content_length = read_content_length(*header);
        }
        if (content_length && *content_length <= largest_reservation) {
            payload.reserve(static_cast<std::size_t>(*content_length));
        }
        return true;
    };
    const auto read_chunk = [&](std::string_view chunk) {
        if (on_chunk) {
            on_chunk(chunk.size(), content_length);
        }
        payload.append(chunk);
    };
    const auto head = client->get_streaming(update.download_url, download_headers(update.updater.headers),
                                            read_head, read_chunk);
    if (!head) {
        return fail(head.error().message);
    }
    if (!successful(head->status)) {
        return fail(download_status_error(head->status));
    }
    if (on_end) {
        on_end();
    }
    if (auto verified = verify_update_signature(payload, update.signature, update.updater.pubkey);
        !verified) {
        return fail(verified.error());
    }
    return payload;
}

}  // namespace kvshell
