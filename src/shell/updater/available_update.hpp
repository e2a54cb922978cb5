// What a positive update check yields, and how an accepted manifest decides it.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/status.hpp"
#include "shell/updater/update_manifest.hpp"
#include "shell/updater/updater.hpp"
#include "support/semver.hpp"

namespace kvshell {

struct AvailableUpdate {
    korvessa::SemVer version;  // written without a leading v
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string download_url;
    std::string signature;  // Base64 of the minisign signature file
    nlohmann::json raw_manifest;
    kvshell::Updater updater;  // what the download and installation need
};

// No update, an update, or the updater's error text.
using UpdateManifestCheck = kvshell::Result<std::optional<AvailableUpdate>>;

// Chooses this platform's entry (the fallback message when there is none, even
// for a version that is not newer), then offers the update when the manifest's
// version ranks strictly above the running one.
UpdateManifestCheck choose_update(const kvshell::Updater& updater, UpdateManifest manifest,
                                  nlohmann::json raw);

}  // namespace kvshell
