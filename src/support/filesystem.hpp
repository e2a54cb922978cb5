// Questions about the file system that std::filesystem asks in a roundabout way.
#pragma once

#include <filesystem>
#include <vector>

namespace korvessa {

// Whether anything is at `path`, a symbolic link counting as itself (so a
// dangling one is something). A path that cannot be looked at counts as nothing.
bool something_exists_at(const std::filesystem::path& path);

// `path` and the folders above it that do not exist yet, outermost first: the
// folders to make, in this order, for `path` to exist.
std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& path);

}  // namespace korvessa
