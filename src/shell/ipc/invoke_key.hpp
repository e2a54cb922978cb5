// The per-process key that every page command must carry.
#pragma once

#include <string>

namespace kvshell {

// Z85 of 16 bytes from the system's cryptographic random source: 20 characters.
std::string make_invoke_key();

}  // namespace kvshell
