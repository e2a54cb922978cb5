// The folder an update's payload is written to, and its installer file's name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/environment.hpp"
#include "shell/status.hpp"

namespace kvshell {

// TMPDIR when set and not empty, else /tmp.
std::filesystem::path user_temporary_folder(const EnvironmentLookup& environment = process_environment);

// Creates "{package}-{version}-updater-" and 6 random letters or digits inside
// `parent`, private to the user (mode 0700); a name that exists already is tried
// again with new letters. Fails with the operating system's message.
Result<std::filesystem::path> create_update_folder(const std::filesystem::path& parent,
                                                   std::string_view package, std::string_view version);

// "{package}-{version}-installer" and the extension ("exe" or "msi").
std::string installer_file_name(std::string_view package, std::string_view version,
                                std::string_view extension);

}  // namespace kvshell
