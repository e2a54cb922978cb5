// Downloading an offered update's payload, then checking its signature.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/status.hpp"
#include "shell/tasks/async.hpp"
#include "shell/updater/available_update.hpp"
#include "shell/updater/payload_limit.hpp"

namespace kvshell {

// Given each chunk's length and the answer's Content-Length (when it has a valid one).
using DownloadChunkStep =
    std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;
// Given nothing, once the body has ended.
using DownloadEndStep = std::function<void()>;

// GET of the update's URL with the manifest request's client set-up and
// Accept "application/octet-stream" (unless the update's headers name one).
// Calls `on_chunk` once per received chunk and `on_end` when the body is
// complete, both on the awaiting task, then verifies the payload against the
// updater's public key; a prehashed signature's hash is taken as the chunks
// arrive, so the payload is read once. Fails with the HTTP client's message,
// "`Download request failed with status: …`", the verification's message, or
// the out-of-memory text below, or the size limit's text when the answer
// announces or sends more than `size_limit` bytes (the payload is held whole in
// memory until it is verified); nothing of such a payload is kept.
Async<Result<std::string>> download_update(AvailableUpdate update, DownloadChunkStep on_chunk,
                                           DownloadEndStep on_end,
                                           std::uint64_t size_limit = payload_size_limit);

inline constexpr std::string_view payload_memory_error = "not enough memory to hold the update payload";

// "update payload is larger than the limit of 1 GiB", the limit written in
// the largest binary unit that divides it ("32 KiB", "1000 bytes").
std::string payload_size_error(std::uint64_t size_limit);

}  // namespace kvshell
