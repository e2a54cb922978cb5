// Keys and signatures made by the real minisign tool, for tests of the signature check.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "harness/files.hpp"

namespace korvessa::testing {

class TemporaryFolder;

enum class SignatureMode { prehashed, legacy };

class MinisignSigner {
public:
    // A key pair made now (without a password).
    MinisignSigner();
    // The test build's own key pair, whose public key the test program carries.
    static MinisignSigner build_key();
    ~MinisignSigner();
    MinisignSigner(MinisignSigner&&) noexcept;
    MinisignSigner& operator=(MinisignSigner&&) noexcept;

    // Base64 of the public-key file, as the updater settings hold it.
    std::string public_key_base64() const;
    // The signature file's text; throws when minisign fails.
    std::string sign(std::string_view payload, SignatureMode mode = SignatureMode::prehashed,
                     const std::string& trusted_comment = "timestamp:1700000000\tfile:payload") const;
    // Base64 of the signature file, as a manifest carries it.
    std::string sign_base64(std::string_view payload, SignatureMode mode = SignatureMode::prehashed) const;

private:
    MinisignSigner(std::filesystem::path public_key, std::filesystem::path secret_key);

    std::unique_ptr<TemporaryFolder> folder_;
    std::filesystem::path public_key_;
    std::filesystem::path secret_key_;
};

// Base64 (standard alphabet, padded) of `bytes`.
std::string base64_encode(std::string_view bytes);

}  // namespace korvessa::testing
