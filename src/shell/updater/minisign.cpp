/*
 * Reads minisign public key and signature files and checks data against them with libsodium's
 * Ed25519. Both readers split the text into lines, decode one base64 line to a fixed length and
 * slice it into a two-byte algorithm name, an eight-byte key id and the key or signature.
 * verify_minisign compares the key ids first. It then checks the signature over the data, or for
 * the prehashed form over the data's BLAKE2b hash, which MinisignHasher can build piece by piece
 * beforehand. Last, it checks the global signature over the signature and the trusted comment.
 */
#include "shell/updater/minisign.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "support/base64.hpp"

namespace kvshell {
namespace {

constexpr std::string_view legacy_algorithm = "Ed";
constexpr std::string_view prehashed_algorithm = "ED";
constexpr std::string_view trusted_comment_label = "trusted comment: ";
// The algorithm name, the key id and the key; the signature has the same layout with a 64-byte
// signature in place of the key.
constexpr std::size_t public_key_bytes = 2 + 8 + 32;
constexpr std::size_t signature_bytes = 2 + 8 + 64;

std::unexpected<std::string> failure(std::string_view text) {
    return fail(std::string(text));
}

// The file's lines, without their line ends (a "\r" before "\n" included).
std::vector<std::string_view> lines_of(std::string_view text) {
    // A final "\n" adds no empty line, so "a\r\nb\n" gives ["a", "b"], while a blank line inside
    // the text still counts.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Base64 of exactly `length` bytes, or nothing.
std::optional<std::string> decode_exactly(std::string_view line, std::size_t length) {
    auto bytes = korvessa::base64_decode(line);
    if (!bytes || bytes->size() != length) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

template <std::size_t N>
std::array<std::uint8_t, N> copy_bytes(std::string_view bytes) {
    // The caller must supply at least N bytes. Each use slices a blob whose length decode_exactly
    // has fixed, such as the 32 bytes from offset 10 of a 42-byte key.
    std::array<std::uint8_t, N> out{};
    std::copy_n(bytes.begin(), N, reinterpret_cast<char*>(out.data()));
    return out;
}

const unsigned char* as_bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

bool ed25519_verify(const std::array<std::uint8_t, 64>& signature, std::string_view message,
                    const std::array<std::uint8_t, 32>& key) {
    // libsodium returns 0 only for a valid signature.
    return crypto_sign_verify_detached(signature.data(), as_bytes(message), message.size(), key.data()) == 0;
}

}  // namespace

MinisignHasher::MinisignHasher() {
    // Unkeyed BLAKE2b with the largest output libsodium offers; add may be called any number of
    // times before a single finish.
    crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void MinisignHasher::add(std::string_view piece) {
    crypto_generichash_update(&state_, as_bytes(piece), piece.size());
}

MinisignHash MinisignHasher::finish() {
    MinisignHash hash{};
    crypto_generichash_final(&state_, hash.data(), hash.size());
    return hash;
}

namespace {

MinisignHash hash_of(std::string_view data) {
    MinisignHasher hasher;
    hasher.add(data);
    return hasher.finish();
}

}  // namespace

Result<MinisignPublicKey> read_minisign_public_key(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    // The first line, a comment, is not read; the key is the base64 on the second line.
    if (lines.size() < 2) {
        return failure(minisign_encoding_error);
    }
    const auto bytes = decode_exactly(lines[1], public_key_bytes);
    if (!bytes) {
        return failure(minisign_encoding_error);
    }
    const std::string_view view(*bytes);
    // Keys accept only the legacy name, while signatures also accept the prehashed one.
    if (view.substr(0, 2) != legacy_algorithm) {
        return failure(minisign_algorithm_error);
    }
    return MinisignPublicKey{copy_bytes<8>(view.substr(2)), copy_bytes<32>(view.substr(10))};
}

Result<MinisignSignature> read_minisign_signature(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    // The third line must carry the trusted comment label and the fourth the 64-byte global
    // signature. The label is cut off and the rest is kept as the comment.
    if (lines.size() < 4 || !lines[2].starts_with(trusted_comment_label)) {
        return failure(minisign_encoding_error);
    }
    const auto bytes = decode_exactly(lines[1], signature_bytes);
    const auto global = decode_exactly(lines[3], 64);
    if (!bytes || !global) {
        return failure(minisign_encoding_error);
    }
    const std::string_view view(*bytes);
    const auto algorithm = view.substr(0, 2);
    if (algorithm != legacy_algorithm && algorithm != prehashed_algorithm) {
        return failure(minisign_algorithm_error);
    }
    return MinisignSignature{
        .prehashed = algorithm == prehashed_algorithm,
        .key_id = copy_bytes<8>(view.substr(2)),
        .signature = copy_bytes<64>(view.substr(10)),
        .trusted_comment = std::string(lines[2].substr(trusted_comment_label.size())),
        .global_signature = copy_bytes<64>(*global),
    };
}

Status verify_minisign(std::string_view data, const MinisignPublicKey& key,
                       const MinisignSignature& signature, const std::optional<MinisignHash>& data_hash) {
    // A key id mismatch fails with its own error before any cryptography runs.
    if (signature.key_id != key.key_id) {
        return failure(minisign_key_mismatch_error);
    }
    if (sodium_init() < 0) {
        return failure(minisign_verification_error);
    }
    bool valid = false;
    if (signature.prehashed) {
        // A hash supplied by the caller is used as given, so it must be the hash of exactly this
        // data; without one, the data is hashed here.
        const auto hash = data_hash ? *data_hash : hash_of(data);
        valid = ed25519_verify(signature.signature, {reinterpret_cast<const char*>(hash.data()), hash.size()},
                               key.key);
    } else {
        valid = ed25519_verify(signature.signature, data, key.key);
    }
    if (!valid) {
        return failure(minisign_verification_error);
    }
    // The global signature covers the 64 signature bytes followed by the trusted comment text, so
    // an altered comment fails even when the data's signature holds.
    std::string global_message(reinterpret_cast<const char*>(signature.signature.data()),
                               signature.signature.size());
    global_message += signature.trusted_comment;
    if (!ed25519_verify(signature.global_signature, global_message, key.key)) {
        return failure(minisign_verification_error);
    }
    return {};
}

}  // namespace kvshell
