// Unpacking a ZIP payload into the update's own folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "shell/status.hpp"

namespace kvshell {

// Checks every entry first, then writes them all under `folder`. An entry whose
// name is absolute, holds a ".." component, a backslash or a character that a
// Windows file name cannot hold, or names the same file as an earlier entry once
// "." components are dropped and letter case is folded, fails with "invalid Zip
// archive: …", a symbolic link or an encrypted entry with "unsupported Zip
// archive: …", and then nothing has been written. Other archive faults give the
// same prefixes, a file that cannot be written the operating system's message;
// what the extraction had written is removed again. Each file shows under its
// entry's name only once it is whole.
Status extract_zip(std::string_view archive, const std::filesystem::path& folder);

// Whether an entry name stays inside the folder it is unpacked into: not
// absolute (nor a drive or a UNC name) and without ".." components, whichever
// of "/" and "\" separates them.
bool is_enclosed_entry_name(std::string_view name);

}  // namespace kvshell
