// Unpacking a ZIP payload into the update's own folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "shell/status.hpp"
#include "shell/updater/payload_limit.hpp"

namespace kvshell {

// An archive that holds one installer needs a handful of entries; a few
// thousand leaves room for any honest one, while each entry costs a file, a
// flush to the disk and a rename, so that a huge count would hold the page for
// minutes.
inline constexpr std::uint64_t zip_entry_limit = 4096;

// What an extraction may take on.
struct ZipLimits {
    std::uint64_t entries = zip_entry_limit;
    std::uint64_t unpacked_bytes = payload_size_limit;  // all entries together
};

// Checks every entry first, then writes them all under `folder`. An entry whose
// name is absolute, holds a ".." component, a backslash or a character that a
// Windows file name cannot hold, or names the same file as an earlier entry once
// "." components are dropped and letter case is folded, fails with "invalid Zip
// archive: …", a symbolic link or an encrypted entry with "unsupported Zip
// archive: …", and then nothing has been written. Other archive faults give the
// same prefixes, a file that cannot be written the operating system's message;
// what the extraction had written is removed again. More entries than
// `limits.entries`, or entries that the central directory says unpack to more
// than `limits.unpacked_bytes`, fail with "unsupported Zip archive: …" before
// anything is written; so do entries that turn out larger while they are
// copied, which never puts more than that many bytes on the disk. Each file
// shows under its entry's name only once it is whole.
Status extract_zip(std::string_view archive, const std::filesystem::path& folder,
                   const ZipLimits& limits = {});

// Whether an entry name stays inside the folder it is unpacked into: not
// absolute (nor a drive or a UNC name) and without ".." components, whichever
// of "/" and "\" separates them.
bool is_enclosed_entry_name(std::string_view name);

}  // namespace kvshell
