#include "shell/updater/download_update.hpp"

#include <sys/mman.h>

#include <cstdint>

#include "shell/net/http_client.hpp"
#include "shell/updater/download_answer.hpp"
#include "shell/updater/verify_update_signature.hpp"

namespace kvshell {
namespace {

// More than this is not reserved up front on the server's word alone.
constexpr std::uint64_t largest_reservation = std::uint64_t{2} << 30;

constexpr std::uintptr_t huge_page_size = std::uintptr_t{2} << 20;

// A reserved payload is filled page by page; asking for huge pages where the
// kernel offers them on request spares most of the page faults.
void advise_huge_pages(std::string& buffer) {
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const auto end = begin + buffer.capacity();
    const auto first = (begin + huge_page_size - 1) & ~(huge_page_size - 1);
    const auto last = end & ~(huge_page_size - 1);
    if (first < last) {
        // Only a hint: the download works the same without it.
        static_cast<void>(::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
    }
}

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

Result<std::string> download_update(const AvailableUpdate& update, const DownloadChunkStep& on_chunk,
                                    const DownloadEndStep& on_end) {
    auto client = HttpClient::create();
    if (!client) {
        return fail(client.error().message);
    }
    std::string payload;
    std::optional<std::uint64_t> content_length;
    // Hashing as the chunks arrive spares a second pass over the payload.
    UpdateSignatureCheck signature_check(update.signature, update.updater.pubkey);
    const auto read_head = [&](const HttpResponseHead& head) {
        if (!successful(head.status)) {
            return false;
        }
        if (auto header = find_header(head.headers, "Content-Length")) {
            content_length = read_content_length(*header);
        }
        if (content_length && *content_length <= largest_reservation) {
            payload.reserve(static_cast<std::size_t>(*content_length));
            advise_huge_pages(payload);
        }
        return true;
    };
    const auto read_chunk = [&](std::string_view chunk) {
        if (on_chunk) {
            on_chunk(chunk.size(), content_length);
        }
        payload.append(chunk);
        signature_check.add(chunk);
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
