// The compiled-in configuration: identity, the main window, bundle and
// packaging settings and the plug-ins' settings.
#pragma once

#include <expected>
#include <string>

#include "context/embedded_config.hpp"

namespace korvessa {

// Fails only if the main window's URL does not parse.
std::expected<EmbeddedConfig, std::string> compiled_config();

}  // namespace korvessa
