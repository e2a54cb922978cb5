// Questions about the file system that std::filesystem asks in a roundabout way.
#pragma once

#include <filesystem>

namespace korvessa {

// Whether anything is at `path`, a symbolic link counting as itself (so a
// dangling one is something). A path that cannot be looked at counts as nothing.
bool something_exists_at(const std::filesystem::path& path);

}  // namespace korvessa
