// Base64 text and minisign files, the updater's signature check: the input is
// read as Base64, as a signature file and as a public-key file, each checked
// against a key pair made here from a fixed seed.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/verify_update_signature.hpp"
#include "support/base64.hpp"

namespace {

using korvessa::fuzz::require;

constexpr std::string_view payload = "korvessa-desktop 4.2.0 installer";
// The same eight-byte id goes into the key file and both signature files, so a parsed id can be
// compared with it.
constexpr kvshell::MinisignKeyId key_id{0x5e, 0xde, 0x9c, 0x8c, 0xff, 0x9d, 0x29, 0x40};

struct KeyPair {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
};

// Built on the first call and shared by every later one; libsodium is initialised here, before any
// other crypto call in this file. A fixed seed gives the same pair on every run, so a failing
// input reproduces.
const KeyPair& fixed_key_pair() {
    static const KeyPair pair = [] {
        require(sodium_init() >= 0, "libsodium starts");
        KeyPair made;
        std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
        seed.fill(0x4b);
        crypto_sign_seed_keypair(made.public_key.data(), made.secret_key.data(), seed.data());
        return made;
    }();
    return pair;
}

// Views any contiguous byte container as characters without copying. The view is only good while
// that container lives.
std::string_view as_text(const auto& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Writes padded standard Base64. sodium_base64_encoded_len counts room for a terminating NUL,
// which the resize below removes.
std::string base64(std::string_view bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

// An Ed25519 detached signature of 64 bytes over the message, made with the fixed secret key.
std::array<unsigned char, 64> sign(std::string_view message) {
    std::array<unsigned char, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), fixed_key_pair().secret_key.data());
    return signature;
}

bool signed_by_fixed_key(const std::array<std::uint8_t, 64>& signature, std::string_view message) {
    return crypto_sign_verify_detached(signature.data(),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       fixed_key_pair().public_key.data()) == 0;
}

// BLAKE2b of the payload at the library's largest digest size. Prehashed signatures sign this
// digest instead of the payload itself.
std::string payload_hash() {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(payload.data()),
                       payload.size(), nullptr, 0);
    return std::string(as_text(hash));
}

// The file holds a comment line, then Base64 of "Ed", the eight-byte key id and the 32-byte public
// key.
std::string public_key_file() {
    const auto bytes =
        std::string("Ed") + std::string(as_text(key_id)) + std::string(as_text(fixed_key_pair().public_key));
    return "untrusted comment: minisign public key\n" + base64(bytes) + "\n";
}

// A signature file made with the fixed key over the payload.
std::string signature_file(bool prehashed) {
    // A prehashed file signs the payload's digest and is tagged "ED"; otherwise the raw payload is
    // signed and the tag is "Ed".
    const auto signature = sign(prehashed ? payload_hash() : std::string(payload));
    const std::string comment = "timestamp:1735689600\tfile:korvessa-desktop-setup.exe";
    // The global signature covers the signature bytes followed by the trusted comment text, which
    // really_signed checks again independently.
    const auto global = sign(std::string(as_text(signature)) + comment);
    return "untrusted comment: signature from minisign secret key\n" +
           base64(std::string(prehashed ? "ED" : "Ed") + std::string(as_text(key_id)) +
                  std::string(as_text(signature))) +
           "\ntrusted comment: " + comment + "\n" + base64(as_text(global)) + "\n";
}

const kvshell::MinisignPublicKey& fixed_public_key() {
    static const kvshell::MinisignPublicKey key = [] {
        // If the library cannot read the file made here, every later check would be meaningless,
        // so the run stops.
        auto read = kvshell::read_minisign_public_key(public_key_file());
        require(read.has_value(), "the fixed key file reads");
        return *read;
    }();
    return key;
}

// What acceptance must mean: the fixed key's id, and both signatures made by it.
bool really_signed(const kvshell::MinisignSignature& signature) {
    // The parsed prehashed flag decides which data is checked, so a signature that claims the
    // wrong mode fails here.
    const auto signed_data = signature.prehashed ? payload_hash() : std::string(payload);
    return signature.key_id == key_id && signed_by_fixed_key(signature.signature, signed_data) &&
           signed_by_fixed_key(signature.global_signature,
                               std::string(as_text(signature.signature)) + signature.trusted_comment);
}

void check_base64(std::string_view text) {
    // Any success must re-encode to the identical text, so every accepted input has exactly one
    // accepted spelling.
    const auto decoded = korvessa::base64_decode(text);
    if (decoded) {
        require(base64(*decoded) == text,
                "only canonical Base64 is read, and it reads back to the same text");
    } else {
        require(!decoded.error().empty(), "a rejection gives its reason");
    }
}

void check_as_signature(std::string_view text) {
    const auto signature = kvshell::read_minisign_signature(text);
    // Acceptance by the library is tested against an independent check with libsodium directly.
    if (signature && kvshell::verify_minisign(payload, fixed_public_key(), *signature)) {
        require(really_signed(*signature), "a signature not made by the key is never accepted");
    }
    // The updater takes the signature file and the key file as Base64 text, so each is wrapped
    // once more before the whole check.
    const auto signature_text = base64(text);
    const auto key_text = base64(public_key_file());
    const auto whole = kvshell::verify_update_signature(payload, signature_text, key_text);
    if (whole) {
        require(signature && really_signed(*signature), "the updater accepts only the key's own signature");
    }
    // The streamed check gets the payload in two pieces split after seven bytes, and its verdict
    // must match the one-shot verdict.
    kvshell::UpdateSignatureCheck streamed(signature_text, key_text);
    streamed.add(payload.substr(0, 7));
    streamed.add(payload.substr(7));
    require(streamed.finish(payload).has_value() == whole.has_value(),
            "a payload checked piece by piece gets the same verdict");
}

// Both signature files the fixed key makes, read once and known to verify.
const std::array<kvshell::MinisignSignature, 2>& fixed_signatures() {
    // Each signature is read once and kept: index 0 holds the plain signature, index 1 the
    // prehashed one.
    static const std::array<kvshell::MinisignSignature, 2> signatures = [] {
        std::array<kvshell::MinisignSignature, 2> read;
        for (const bool prehashed : {false, true}) {
            auto signature = kvshell::read_minisign_signature(signature_file(prehashed));
            require(signature && kvshell::verify_minisign(payload, fixed_public_key(), *signature),
                    "the key's own signature files are accepted");
            read[prehashed ? 1 : 0] = std::move(*signature);
        }
        return read;
    }();
    return signatures;
}

void check_as_public_key(std::string_view text) {
    const auto key = kvshell::read_minisign_public_key(text);
    if (!key) {
        return;
    }
    // A key read from the input may verify either stored signature only if its id and bytes are
    // the fixed key's.
    for (const auto& signature : fixed_signatures()) {
        if (kvshell::verify_minisign(payload, *key, signature)) {
            require(key->key_id == key_id && key->key == fixed_key_pair().public_key,
                    "no other key accepts the key's signature");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = korvessa::fuzz::as_text(data, size);
    (void)fixed_signatures();
    check_base64(text);
    check_as_signature(text);
    check_as_public_key(text);
    return 0;
}
