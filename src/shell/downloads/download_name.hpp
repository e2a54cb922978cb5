// The file name a download is saved under: what the server or the page
// suggests, made safe to create in the download folder, and the numbered
// names tried when it is taken.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvshell {

// The name used when nothing of the suggestion is left.
inline constexpr std::string_view fallback_download_name = "download";
// At most this many bytes, so that a number still fits under the system's limit.
inline constexpr std::size_t max_download_name_bytes = 200;

// The last path part of `suggested` ('/' and '\' both separate), without control
// or direction-changing characters, blanks and dots at its start, or blanks at
// its end; ill-formed UTF-8 is mended. A long name is cut (keeping a short
// extension) at a character's boundary. Never empty, never "." or "..".
std::string safe_download_name(std::string_view suggested);

// "name (N).ext" for `name` "name.ext" ("name (N)" without an extension); a
// leading dot does not start an extension.
std::string numbered_download_name(std::string_view name, std::size_t number);

}  // namespace kvshell
