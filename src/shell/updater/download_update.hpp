// Downloading an offered update's payload, then checking its signature.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/status.hpp"
#include "shell/updater/available_update.hpp"

namespace kvshell {

// Given each chunk's length and the answer's Content-Length (when it has a valid one).
using DownloadChunkStep =
    std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>;
// Given nothing, once the body has ended.
using DownloadEndStep = std::function<void()>;

// GET of the update's URL with the manifest request's client set-up and
// Accept "application/octet-stream" (unless the update's headers name one).
// Calls `on_chunk` once per received chunk, `on_end` when the body is complete,
// then verifies the payload against the updater's public key. Fails with the
// HTTP client's message, "`Download request failed with status: …`" or the
// verification's message.
Result<std::string> download_update(const AvailableUpdate& update, const DownloadChunkStep& on_chunk,
                                    const DownloadEndStep& on_end);

}  // namespace kvshell
