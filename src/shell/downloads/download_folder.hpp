// The folder downloads are saved in: the user's XDG download folder, else
// "Downloads" in the home folder, never the home folder itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "shell/environment.hpp"
#include "shell/status.hpp"

namespace kvshell {

// The download folder that a user-dirs.dirs text names (its XDG_DOWNLOAD_DIR,
// "$HOME/…" or absolute), or nothing when it names none or names the home
// folder itself (which the file's convention uses to turn a folder off).
std::optional<std::filesystem::path> download_folder_in_user_dirs(std::string_view text,
                                                                  const std::filesystem::path& home);

// The download folder of $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when unset or
// relative), else <home>/Downloads. Nothing without a home folder.
std::optional<std::filesystem::path> user_download_folder(const EnvironmentLookup& environment);

// Creates the folder, and the folders missing above it, 0700 when nothing is at
// its path; a folder that exists is taken as it is. Fails with a text that
// names the folder and ends in the system's error text.
Status ensure_download_folder(const std::filesystem::path& folder);

}  // namespace kvshell
