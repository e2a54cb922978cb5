/*
 * missing_folders walks upward from the path until something exists, collecting outermost first.
 */
#include "support/filesystem.hpp"

#include <system_error>

namespace korvessa {

bool something_exists_at(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> missing;
    for (auto folder = path; !folder.empty() && !something_exists_at(folder); folder = folder.parent_path()) {
        missing.insert(missing.begin(), folder);
        // The root is its own parent, so without this stop a root that counts as nothing would
        // repeat forever.
        if (folder == folder.parent_path()) {
            break;
        }
    }
    return missing;
}

}  // namespace korvessa
