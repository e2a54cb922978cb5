// The updater plug-in's settings, read from its configuration entry at start-up.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/status.hpp"

namespace kvshell {

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // absolute https URL templates
    std::string pubkey;
    std::string install_mode = "passive";  // basicUi, quiet or passive
    std::vector<std::string> installer_args;
};

// Refuses an endpoint that is not https with
// "The configured updater endpoint must use a secure protocol like `https`."
Result<UpdaterSettings> read_updater_settings(const nlohmann::json& entry);

}  // namespace kvshell
