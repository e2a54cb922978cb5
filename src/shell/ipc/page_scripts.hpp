// The scripts the shell puts into pages: the bridge, prepared for this process,
// its plug-ins' page scripts, and the answers evaluated for the fallback transport.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/plugin.hpp"

namespace kvshell {

// The system's name as the bridge knows it.
inline constexpr std::string_view bridge_os_name = "linux";

// The bridge with the invoke key and the system's name written in.
std::string prepare_bridge_script(std::string_view invoke_key, std::string_view os_name);

// The page scripts of the registered plug-ins, in registration order.
std::vector<std::string_view> plugin_page_scripts(const std::vector<Plugin>& plugins);

// Hands an answer to the bridge's callback runner of the calling document.
std::string callback_script(std::uint32_t callback, const nlohmann::json& value);
// For a document that has gone since the call: the runner finds no callback and
// says so on the console; the answer itself stays out of the new document.
std::string lost_answer_script(std::uint32_t callback);

}  // namespace kvshell
