// The file a download is written into, made by the program itself before the
// engine writes, so that no file of anyone else is ever written over.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "shell/status.hpp"

namespace kvshell {

// How many numbered names are tried after the name itself.
inline constexpr std::size_t max_numbered_download_names = 999;

// A file this program created, known by its path and its identity on disk.
struct ReservedFile {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
};

// Creates an empty file in `folder` under `name`, else under the first free
// "name (N).ext", each tried with an exclusive create that follows no symbolic
// link: nothing that is already there, a link among them, is opened or
// changed. Fails with the system's text when no name could be taken.
Result<ReservedFile> reserve_download_file(const std::filesystem::path& folder, std::string_view name);

// Removes the file when its path still leads to the very file that was
// reserved (not a link, nor another file put in its place); whether it did.
bool remove_reserved_file(const ReservedFile& file);

}  // namespace kvshell
