// Asks the update endpoints, in order, for the update manifest.
#pragma once

#include "shell/tasks/async.hpp"
#include "shell/updater/available_update.hpp"
#include "shell/updater/updater.hpp"

namespace kvshell {

// One fresh HTTP client per endpoint; the first accepted manifest decides, a
// 204 answer means no update at once. The requests suspend the awaiting task.
// Redirects lead to https addresses only; a body longer than the manifest
// limit ends the check with the body error.
Async<UpdateManifestCheck> check_update_manifest(Updater updater);

}  // namespace kvshell
