#include "shell/updater/download_update.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "shell/net/http_client.hpp"
#include "shell/updater/download_answer.hpp"
#include "shell/updater/verify_update_signature.hpp"

namespace kvshell {
namespace {

// More than this is not reserved up front on the server's word alone.
constexpr std::uint64_t largest_reservation = std::uint64_t{256} << 20;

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

// Room for `more` bytes, doubling as a string would, but straight to the limit
// once the next size would pass half of it: a reallocation holds the old
// buffer and the copy at once, and so never holds more than the limit.
void make_room(std::string& buffer, std::size_t more, std::uint64_t limit) {
    const std::uint64_t needed = buffer.size() + more;
    if (needed <= buffer.capacity()) {
        return;
    }
    auto room = std::max<std::uint64_t>(needed, std::uint64_t{2} * buffer.capacity());
    if (room > limit / 2) {
        room = limit;
    }
    buffer.reserve(static_cast<std::size_t>(room));
}

}  // namespace

std::string payload_size_error(std::uint64_t size_limit) {
    constexpr std::pair<int, const char*> units[] = {{30, "GiB"}, {20, "MiB"}, {10, "KiB"}};
    for (const auto& [shift, unit] : units) {
        const auto size = std::uint64_t{1} << shift;
        if (size_limit >= size && size_limit % size == 0) {
            return fmt::format("update payload is larger than the limit of {} {}", size_limit >> shift, unit);
        }
    }
    return fmt::format("update payload is larger than the limit of {} bytes", size_limit);
}

Async<Result<std::string>> download_update(AvailableUpdate update, DownloadChunkStep on_chunk,
                                           DownloadEndStep on_end, std::uint64_t size_limit) {
    std::string payload;
    std::optional<std::uint64_t> content_length;
    bool too_large = false;
    // A prehashed signature's hash is taken as the chunks arrive, and the check
    // after the end step uses it: the payload is read once.
    UpdateSignatureCheck signature_check(update.signature, update.updater.pubkey);
    const auto read_head = [&](const HttpResponseHead& head) {
        if (!successful_status(head.status)) {
            return false;
        }
        if (auto header = find_header(head.headers, "Content-Length")) {
            content_length = read_content_length(*header);
        }
        if (content_length && *content_length > size_limit) {
            too_large = true;
            return false;
        }
        if (content_length) {
            // The server's word sets the room up front only up to a bound; beyond it the buffer grows.
            payload.reserve(static_cast<std::size_t>(std::min(*content_length, largest_reservation)));
            advise_huge_pages(payload);
        }
        return true;
    };
    const auto read_chunk = [&](std::string_view chunk) {
        // Checked before the chunk is taken, so that the payload never passes the limit.
        if (chunk.size() > size_limit - payload.size()) {
            too_large = true;
            return false;
        }
        if (on_chunk) {
            on_chunk(chunk.size(), content_length);
        }
        make_room(payload, chunk.size(), size_limit);
        payload.append(chunk);
        signature_check.add(chunk);
        return true;
    };
    // The limit keeps the payload far below the string's largest size, so a
    // failed allocation is the one fault of memory left.
    try {
        const auto head = co_await update.updater.http.get(
            update.download_url, with_default_accept(update.updater.headers, "application/octet-stream"),
            read_head, read_chunk);
        if (!head) {
            co_return fail(head.error().message);
        }
        if (too_large) {
            co_return fail(payload_size_error(size_limit));
        }
        if (!successful_status(head->status)) {
            co_return fail(download_status_error(head->status));
        }
        if (on_end) {
            on_end();
        }
        if (auto verified = signature_check.finish(payload); !verified) {
            co_return fail(verified.error());
        }
        co_return payload;
    } catch (const std::bad_alloc&) {
        // The payload (or a chunk on its way) did not fit: this download fails, the process goes on.
        co_return fail(std::string(payload_memory_error));
    }
}

}  // namespace kvshell
