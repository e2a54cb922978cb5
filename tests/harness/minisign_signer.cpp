/*
 * Creates minisign key pairs and signatures for tests by running the minisign command in a child
 * process, and base64-encodes the resulting files with libsodium. Each signer owns a temporary
 * folder. The public constructor generates a fresh pair into that folder, while build_key keeps
 * the fixture pair's paths and uses the folder only for signing. sign writes the payload into the
 * folder, has minisign sign it there and reads the signature file back, so every call reuses the
 * same two file names.
 */
#include "harness/minisign_signer.hpp"

#include <sodium.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "harness/child_process.hpp"

namespace korvessa::testing {
namespace {

// Any nonzero exit throws, and the message names the flag at argv[1], such as -G or -S; the
// child's environment holds only the inherited PATH.
void run_minisign(const std::vector<std::string>& argv) {
    const auto result = run_command(argv, {"PATH=" + inherited_path()});
    if (result.exit_code != 0) {
        throw std::runtime_error("minisign failed: " + argv[1]);
    }
}

void write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

MinisignSigner::MinisignSigner() : folder_(std::make_unique<TemporaryFolder>("korvessa-minisign-")) {
    public_key_ = folder_->path() / "key.pub";
    secret_key_ = folder_->path() / "key.sec";
    // -W makes the key without a password, so later signing needs no input on a prompt.
    run_minisign({"minisign", "-G", "-W", "-p", public_key_.string(), "-s", secret_key_.string()});
}

MinisignSigner::MinisignSigner(std::filesystem::path public_key, std::filesystem::path secret_key)
    : folder_(std::make_unique<TemporaryFolder>("korvessa-minisign-")),
      public_key_(std::move(public_key)),
      secret_key_(std::move(secret_key)) {}

MinisignSigner MinisignSigner::build_key() {
    const std::filesystem::path fixtures = KORVESSA_TEST_FIXTURES;
    return {fixtures / "minisign.pub", fixtures / "minisign.key"};
}

MinisignSigner::~MinisignSigner() = default;
MinisignSigner::MinisignSigner(MinisignSigner&&) noexcept = default;
MinisignSigner& MinisignSigner::operator=(MinisignSigner&&) noexcept = default;

std::string MinisignSigner::public_key_base64() const {
    return base64_encode(read_file(public_key_));
}

std::string MinisignSigner::sign(std::string_view payload, SignatureMode mode,
                                 const std::string& trusted_comment) const {
    const auto data = folder_->path() / "payload";
    const auto signature = folder_->path() / "payload.minisig";
    write_whole_file(data, payload);
    std::vector<std::string> argv{"minisign", "-S",           "-s", secret_key_.string(),
                                  "-m",       data.string(),  "-x", signature.string(),
                                  "-t",       trusted_comment};
    // -l asks minisign for a legacy signature instead of its prehashed default.
    if (mode == SignatureMode::legacy) {
        argv.emplace_back("-l");
    }
    run_minisign(argv);
    return read_file(signature);
}

std::string MinisignSigner::sign_base64(std::string_view payload, SignatureMode mode) const {
    return base64_encode(sign(payload, mode));
}

std::string base64_encode(std::string_view bytes) {
    const auto variant = sodium_base64_VARIANT_ORIGINAL;
    // The encoded length counts a terminating NUL: three bytes give four characters plus one, so
    // five, which is trimmed to four below.
    std::string text(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

}  // namespace korvessa::testing
