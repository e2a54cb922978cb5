// The payload's signature check against the updater's public key.
#pragma once

#include <optional>
#include <string_view>

#include "shell/status.hpp"
#include "shell/updater/minisign.hpp"

namespace kvshell {

// `signature_text` and `public_key_text` are Base64 of a minisign signature file
// and public-key file. Fails with the Base64 decoder's message, a message naming
// text that does not decode to UTF-8, or one of the minisign messages.
Status verify_update_signature(std::string_view payload, std::string_view signature_text,
                               std::string_view public_key_text);

// The same check for a payload that arrives piece by piece: a prehashed
// signature's hash is taken as the pieces come, so that the check at the end
// does not read the whole payload again.
class UpdateSignatureCheck {
public:
    UpdateSignatureCheck(std::string_view signature_text, std::string_view public_key_text);

    void add(std::string_view piece);
    // `payload`: every piece added, in order. Fails as verify_update_signature does.
    Status finish(std::string_view payload);

private:
    struct Parsed {
        MinisignPublicKey key;
        MinisignSignature signature;
    };
    static Result<Parsed> parse(std::string_view signature_text, std::string_view public_key_text);

    Result<Parsed> parsed_;
    std::optional<MinisignHasher> hasher_;
};

}  // namespace kvshell
