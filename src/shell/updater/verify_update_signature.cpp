/*
 * Checks a payload against a minisign signature using the updater's public key, both given as
 * Base64 of the whole files. UpdateSignatureCheck parses both at construction but keeps any
 * failure in parsed_, so the failure surfaces only from finish. For a prehashed signature, each
 * added piece goes into a hasher, and finish passes that hash together with the payload to
 * verify_minisign. verify_update_signature is the one-shot form: it adds the whole payload once,
 * then calls finish.
 */
#include "shell/updater/verify_update_signature.hpp"

#include <fmt/format.h>

#include "support/base64.hpp"
#include "support/utf8.hpp"

namespace kvshell {
namespace {

// Base64 of a minisign file, decoded to its text.
Result<std::string> decode_file_text(std::string_view base64_text) {
    auto decoded = korvessa::base64_decode(base64_text);
    if (!decoded) {
        return fail(std::move(decoded.error()));
    }
    // The minisign readers take text, so bytes that are not UTF-8 are refused; the message quotes
    // the Base64 input, not the decoded bytes.
    if (!korvessa::is_valid_utf8(*decoded)) {
        return fail(fmt::format(
            "failed to convert the decoded Base64 text `{}` to a UTF-8 string: check that it is valid "
            "Base64; the signature must be the whole content of the signature file produced when the "
            "installer was packaged, as a string",
            base64_text));
    }
    return decoded;
}

}  // namespace

Result<UpdateSignatureCheck::Parsed> UpdateSignatureCheck::parse(std::string_view signature_text,
                                                                 std::string_view public_key_text) {
    // The key is decoded and read before the signature, so when both are bad only the key's error
    // is reported.
    const auto key_text = decode_file_text(public_key_text);
    if (!key_text) {
        return fail(key_text.error());
    }
    auto key = read_minisign_public_key(*key_text);
    if (!key) {
        return fail(key.error());
    }
    const auto signature_file = decode_file_text(signature_text);
    if (!signature_file) {
        return fail(signature_file.error());
    }
    auto signature = read_minisign_signature(*signature_file);
    if (!signature) {
        return fail(signature.error());
    }
    return Parsed{*key, std::move(*signature)};
}

UpdateSignatureCheck::UpdateSignatureCheck(std::string_view signature_text, std::string_view public_key_text)
    : parsed_(parse(signature_text, public_key_text)) {
    // Only a prehashed signature gets a hasher. Otherwise add does nothing and verify_minisign
    // receives no hash.
    if (parsed_ && parsed_->signature.prehashed) {
        hasher_.emplace();
    }
}

void UpdateSignatureCheck::add(std::string_view piece) {
    if (hasher_) {
        hasher_->add(piece);
    }
}

Status UpdateSignatureCheck::finish(std::string_view payload) {
    // A parse failure from construction is returned here, and any pieces added before are ignored.
    if (!parsed_) {
        return fail(parsed_.error());
    }
    std::optional<MinisignHash> hash;
    if (hasher_) {
        hash = hasher_->finish();
    }
    return verify_minisign(payload, parsed_->key, parsed_->signature, hash);
}

Status verify_update_signature(std::string_view payload, std::string_view signature_text,
                               std::string_view public_key_text) {
    UpdateSignatureCheck check(signature_text, public_key_text);
    check.add(payload);
    return check.finish(payload);
}

}  // namespace kvshell
