// How large an update payload may be, downloaded or unpacked.
#pragma once

#include <cstdint>

namespace kvshell {

// The largest payload a download holds, and the most an archive payload may unpack to.
inline constexpr std::uint64_t payload_size_limit = std::uint64_t{1} << 30;

}  // namespace kvshell
