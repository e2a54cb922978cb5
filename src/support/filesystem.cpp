#include "support/filesystem.hpp"

#include <system_error>

namespace korvessa {

bool something_exists_at(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace korvessa
