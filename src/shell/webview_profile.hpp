// Where a web view keeps its browsing profile (cookies, site storage, caches)
// when its window configuration names no data directory of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/environment.hpp"
#include "shell/status.hpp"

namespace kvshell {

// $HOME when set and absolute, else the account's home folder; nothing when
// neither is known.
std::optional<std::filesystem::path> user_home_folder(const EnvironmentLookup& environment);

// The user's data folder: $XDG_DATA_HOME when set and absolute, else
// $HOME/.local/share (the account's home folder when HOME is unset or relative).
// Nothing when no home folder can be determined.
std::optional<std::filesystem::path> user_data_folder(const EnvironmentLookup& environment);

// <user data folder>/<identifier>, or nothing when the data folder is unknown.
std::optional<std::filesystem::path> webview_profile_folder(const EnvironmentLookup& environment,
                                                            std::string_view identifier);

// Creates the folder with its missing parents when nothing exists at the path,
// each with mode 0700 whatever the umask, and makes the folder 0700 at every call
// when it is a folder of this user (not a symbolic link); other things at the
// path, and the folders above it that exist, are left alone. Fails with a text
// that names the folder and ends in the system's error text.
Status ensure_profile_folder(const std::filesystem::path& folder);

}  // namespace kvshell
