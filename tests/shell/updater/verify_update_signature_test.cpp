/*
 * Signs a fixed payload with a MinisignSigner in its prehashed and legacy modes and checks
 * verify_update_signature. That function takes the payload, the signature file Base64-encoded once
 * more, and the Base64 public key. Small helpers split a signature file into lines and rebuild it,
 * so single lines can be cut or edited, or have their two algorithm bytes swapped. Each refusal is
 * matched against a fixed message, and Base64 faults in either argument are passed on as the
 * decoder words them.
 */
#include "shell/updater/verify_update_signature.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/minisign_signer.hpp"
#include "harness/outcome.hpp"
#include "support/base64.hpp"

namespace kvshell {
namespace {

using korvessa::testing::error_of;

using korvessa::testing::base64_encode;
using korvessa::testing::MinisignSigner;
using korvessa::testing::SignatureMode;

const std::string payload = "MZ\x90" + std::string(5000, 'p');
const std::string encoding_error = "Invalid encoding in minisign data";
const std::string algorithm_error = "This signature algorithm is not supported by this implementation";
const std::string verification_error = "The signature verification failed";

// Text after the last newline is dropped, so only complete lines come back. joined adds a newline
// after every line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The file with the algorithm of its Base64 line (line 2) replaced.
std::string with_algorithm(const std::string& file, const std::string& algorithm) {
    auto lines = lines_of(file);
    auto bytes = korvessa::base64_decode(lines.at(1)).value();
    // The algorithm is the first two decoded bytes of the line; the rest of the line is kept.
    bytes.replace(0, 2, algorithm);
    lines[1] = base64_encode(bytes);
    return joined(lines);
}

class VerifyUpdateSignature : public ::testing::TestWithParam<SignatureMode> {
protected:
    // The whole signature file is Base64-encoded before it is passed. The key stays in the Base64
    // form the signer produces.
    Status verify(const std::string& signature_file, const std::string& data = payload) const {
        return verify_update_signature(data, base64_encode(signature_file), signer.public_key_base64());
    }

    MinisignSigner signer;
    // signer must stay declared above signature: members are initialised in declaration order, and
    // signature is made with signer's key.
    std::string signature = signer.sign(payload, GetParam());
};

INSTANTIATE_TEST_SUITE_P(BothModes, VerifyUpdateSignature,
                         ::testing::Values(SignatureMode::prehashed, SignatureMode::legacy),
                         [](const auto& mode) {
                             return mode.param == SignatureMode::legacy ? "Legacy" : "Prehashed";
                         });

TEST_P(VerifyUpdateSignature, AcceptsTheToolsSignature) {
    const auto algorithm = korvessa::base64_decode(lines_of(signature).at(1)).value().substr(0, 2);
    // Prehashed signatures carry ED and legacy ones Ed.
    EXPECT_EQ(algorithm, GetParam() == SignatureMode::legacy ? "Ed" : "ED");
    EXPECT_EQ(error_of(verify(signature)), std::nullopt);
}

TEST_P(VerifyUpdateSignature, RefusesAnotherKeysSignature) {
    const MinisignSigner other;
    EXPECT_EQ(error_of(verify(other.sign(payload, GetParam()))),
              "The signature was created with a different key than the one provided");
}

TEST_P(VerifyUpdateSignature, RefusesAChangedPayloadOrTrustedComment) {
    auto changed = payload;
    // Flipping one bit inside the payload and appending one byte must both fail verification.
    changed[100] ^= 1;
    EXPECT_EQ(error_of(verify(signature, changed)), verification_error);
    EXPECT_EQ(error_of(verify(signature, payload + "x")), verification_error);

    auto lines = lines_of(signature);
    // Line index 2 holds the trusted comment, which the signature also covers.
    lines.at(2) += " (edited)";
    EXPECT_EQ(error_of(verify(joined(lines))), verification_error);
}

TEST_P(VerifyUpdateSignature, RefusesMalformedSignatureFiles) {
    const auto lines = lines_of(signature);
    auto without_label = lines;
    // Rewriting the start of the trusted comment line yields the encoding error, not the
    // verification error.
    without_label.at(2).replace(0, 8, "Trusted ");
    auto cut_line = lines;
    cut_line.at(1).resize(40);
    for (const auto& file :
         {joined({lines[0], lines[1], lines[2]}), signature.substr(0, signature.size() / 2),
          joined(without_label), joined(cut_line), std::string()}) {
        EXPECT_EQ(error_of(verify(file)), encoding_error) << file;
    }
}

TEST_P(VerifyUpdateSignature, RefusesUnknownAlgorithms) {
    EXPECT_EQ(error_of(verify(with_algorithm(signature, "Xd"))), algorithm_error);
    // The key file gets the same treatment: a key that claims ED is refused as an unknown
    // algorithm.
    const auto key_file = korvessa::base64_decode(signer.public_key_base64()).value();
    EXPECT_EQ(error_of(verify_update_signature(payload, base64_encode(signature),
                                               base64_encode(with_algorithm(key_file, "ED")))),
              algorithm_error);
}

TEST(VerifyUpdateSignatureText, PassesDecodingFaultsOn) {
    const MinisignSigner signer;
    const auto key = signer.public_key_base64();
    // Decoder messages pass through unchanged: the '!' at offset 4 of c2ln! is an invalid symbol,
    // and the two-character key Zg lacks its padding.
    EXPECT_EQ(error_of(verify_update_signature(payload, "c2ln!", key)), "Invalid symbol 33, offset 4.");
    EXPECT_EQ(error_of(verify_update_signature(payload, "c2ln", "Zg")), "Invalid padding");

    const auto not_utf8 = base64_encode("\xFF\xFE");
    // Bytes that decode but are not UTF-8 get a message that quotes the encoded text and asks for
    // the whole file's content in Base64.
    const auto refused = verify_update_signature(payload, not_utf8, key);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("`" + not_utf8 + "`"), std::string::npos) << refused.error();
    EXPECT_NE(refused.error().find("valid Base64"), std::string::npos) << refused.error();
    EXPECT_NE(refused.error().find("whole content of the signature file"), std::string::npos)
        << refused.error();
}

}  // namespace
}  // namespace kvshell
