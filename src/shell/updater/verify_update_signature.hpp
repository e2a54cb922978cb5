// The payload's signature check against the updater's public key.
#pragma once

#include <string_view>

#include "shell/status.hpp"

namespace kvshell {

// `signature_text` and `public_key_text` are Base64 of a minisign signature file
// and public-key file. Fails with the Base64 decoder's message, a message naming
// text that does not decode to UTF-8, or one of the minisign messages.
Status verify_update_signature(std::string_view payload, std::string_view signature_text,
                               std::string_view public_key_text);

}  // namespace kvshell
