/*
 * Picks the user's temporary folder from the environment, creates a private and uniquely named
 * update folder inside a given parent, and builds the installer's file name.
 */
#include "shell/updater/update_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "support/system_text.hpp"

namespace kvshell {

std::filesystem::path user_temporary_folder(const EnvironmentLookup& environment) {
    // An empty TMPDIR counts as unset and falls back to /tmp.
    if (auto folder = environment("TMPDIR"); folder && !folder->empty()) {
        return *folder;
    }
    return "/tmp";
}

Result<std::filesystem::path> create_update_folder(const std::filesystem::path& parent,
                                                   std::string_view package, std::string_view version) {
    // mkdtemp picks the six letters or digits, retries names that exist and makes the folder 0700.
    auto pattern = (parent / fmt::format("{}-{}-updater-XXXXXX", package, version)).string();
    // mkdtemp rewrites the trailing XXXXXX in the string's own buffer, so `pattern` becomes the
    // created path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return fail(korvessa::system_text(errno));
    }
    return std::filesystem::path(pattern);
}

// Example: "app", "1.2.0" and "msi" give "app-1.2.0-installer.msi".
std::string installer_file_name(std::string_view package, std::string_view version,
                                std::string_view extension) {
    return fmt::format("{}-{}-installer.{}", package, version, extension);
}

}  // namespace kvshell
