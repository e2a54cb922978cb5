// minisign public-key and signature files, and the Ed25519 check between them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sodium.h>

#include "shell/status.hpp"

namespace kvshell {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": signs the BLAKE2b-512 hash of the data, "Ed": the data itself
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

inline constexpr std::string_view minisign_encoding_error = "Invalid encoding in minisign data";
inline constexpr std::string_view minisign_algorithm_error =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view minisign_key_mismatch_error =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view minisign_verification_error = "The signature verification failed";

// A comment line, then Base64 of "Ed", the key id and the key.
Result<MinisignPublicKey> read_minisign_public_key(std::string_view file_text);

// A comment line, Base64 of the algorithm, key id and signature, "trusted comment: "
// and the comment, then Base64 of the global signature.
Result<MinisignSignature> read_minisign_signature(std::string_view file_text);

using MinisignHash = std::array<std::uint8_t, 64>;

// The BLAKE2b-512 hash that a prehashed signature signs, taken piece by piece.
class MinisignHasher {
public:
    MinisignHasher();
    void add(std::string_view piece);
    MinisignHash finish();

private:
    crypto_generichash_state state_{};
};

// Compares the key ids first, then checks the signature over `data` (or, for a
// prehashed signature, over `data_hash` when given, else over the hash of
// `data`) and the global signature over the signature and the trusted comment.
Status verify_minisign(std::string_view data, const MinisignPublicKey& key,
                       const MinisignSignature& signature,
                       const std::optional<MinisignHash>& data_hash = std::nullopt);

}  // namespace kvshell
