/*
 * Turns an accepted manifest into an update decision. platform_entry walks the updater's
 * candidates in order. choose_update fails when none of them matches, returns no update when the
 * version is not newer, and otherwise builds an AvailableUpdate.
 */
#include "shell/updater/available_update.hpp"

#include <fmt/format.h>

#include "support/log.hpp"

namespace kvshell {
namespace {

// The entry of the first candidate the manifest serves; top-level url and
// signature stand for every platform when there is no `platforms` object.
std::optional<PlatformEntry> platform_entry(const UpdateManifest& manifest,
                                            const std::vector<std::string>& candidates) {
    for (const auto& candidate : candidates) {
        KV_LOG_TARGET(korvessa::log::Level::debug, kvshell::updater_log_target,
                      "Searching for updater target '{}' in release data", candidate);
        // Without a platforms object the first candidate ends the search, and a missing url or
        // signature becomes an empty string.
        if (!manifest.platforms) {
            return PlatformEntry{manifest.url.value_or(""), manifest.signature.value_or("")};
        }
        if (const auto found = manifest.platforms->find(candidate); found != manifest.platforms->end()) {
            return found->second;
        }
    }
    // Also reached when there are no candidates at all, even if the manifest has no platforms
    // object.
    return std::nullopt;
}

}  // namespace

UpdateManifestCheck choose_update(const kvshell::Updater& updater, UpdateManifest manifest,
                                  nlohmann::json raw) {
    const auto candidates = updater.platform_candidates();
    auto entry = platform_entry(manifest, candidates);
    if (!entry) {
        return kvshell::fail(
            fmt::format("None of the fallback platforms `{}` were found in the response `platforms` object",
                        kvshell::describe_candidates(candidates)));
    }
    // Written as not-greater, so an equal version and a lower one both give no update.
    if (!(manifest.version > updater.current_version)) {
        return std::nullopt;
    }
    // manifest and raw were taken by value and are moved from here; the updater is copied into the
    // result.
    return AvailableUpdate{
        .version = std::move(manifest.version),
        .notes = std::move(manifest.notes),
        .pub_date = std::move(manifest.pub_date),
        .download_url = std::move(entry->url),
        .signature = std::move(entry->signature),
        .raw_manifest = std::move(raw),
        .updater = updater,
    };
}

}  // namespace kvshell
