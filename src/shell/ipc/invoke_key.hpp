// The per-process key that every page command must carry.
#pragma once

#include <string>
#include <string_view>

namespace kvshell {

// Z85 of 16 bytes from the system's cryptographic random source: 20 characters.
std::string make_invoke_key();

// Compares in time that does not depend on where the texts differ.
bool invoke_keys_match(std::string_view given, std::string_view expected);

}  // namespace kvshell
