// The content type the local asset origin gives a stored file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kvshell {

// Found by sniffing the bytes; where that finds nothing or plain text, by the
// key's extension ("text/html", "text/javascript", …), else
// "application/octet-stream".
std::string_view asset_content_type(std::string_view key, std::span<const std::uint8_t> bytes);

}  // namespace kvshell
