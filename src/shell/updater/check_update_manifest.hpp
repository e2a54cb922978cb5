// Asks the update endpoints, in order, for the update manifest.
#pragma once

#include "shell/updater/available_update.hpp"
#include "shell/updater/updater.hpp"

namespace kvshell {

// One fresh HTTP client per endpoint; the first accepted manifest decides, a
// 204 answer means no update at once. Blocks the calling worker until known.
UpdateManifestCheck check_update_manifest(const Updater& updater);

}  // namespace kvshell
