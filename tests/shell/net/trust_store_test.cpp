/*
 * Tests how TrustStore builds an OpenSSL certificate store from a bundle file, a hashed folder and
 * extra PEM text, and how TrustStores keeps one store per set of extra certificates. TrustStores
 * reloads a store once it passes its maximum age, never keeps a failed load, and warns once per
 * failed load. The last tests go through TransferEngine and HttpClient: requests verify against
 * the engine's one store, and a store that cannot be made fails each request before it reaches the
 * site. The helpers read fixtures, make an unrelated CA with OpenSSL, and verify the site's
 * certificate against a store.
 */
#include "shell/net/trust_store.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "harness/fake_environment.hpp"
#include "harness/log_capture.hpp"
#include "harness/run_blocking.hpp"
#include "harness/test_site.hpp"
#include "shell/net/http_client.hpp"
#include "shell/net/transfer_engine.hpp"

namespace kvshell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string fixture(const std::string& name) {
    // Reads the whole fixture file under the fixtures folder as one string.
    std::ifstream in(std::string(KORVESSA_TEST_FIXTURES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::unique_ptr<X509, decltype(&X509_free)> read_certificate(const std::string& pem) {
    // The memory BIO only views pem's bytes and is freed on return, after the certificate has been
    // parsed from it; unparsable text gives an empty pointer.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    return {PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free};
}

// A CA of its own, unrelated to the test CA.
std::string other_ca_pem() {
    // A fresh P-256 key signs its own certificate, with issuer equal to subject, valid from now
    // for 3600 seconds, so it can anchor nothing the test site presents.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    X509_set_version(certificate.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    auto* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("other CA"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key.get());
    X509_sign(certificate.get(), key.get(), EVP_sha256());
    // The PEM is written to a memory BIO, and its bytes are copied into the string before the BIO
    // is freed.
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(out.get(), certificate.get());
    char* data = nullptr;
    const auto length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Whether the store verifies the test site's certificate.
bool trusts_site_certificate(const TrustStore& store) {
    // The site's certificate is verified with no untrusted chain (the nullptr), so only
    // certificates held in the store can anchor it.
    const auto certificate = read_certificate(fixture("server.pem"));
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                            X509_STORE_CTX_free);
    X509_STORE_CTX_init(context.get(), store.get(), certificate.get(), nullptr);
    return X509_verify_cert(context.get()) == 1;
}

// A uniquely named folder under the system temporary folder, removed with everything in it when
// the object goes.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "trust-store-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why the pattern is a mutable string.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    std::string write(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the returned path is used.
        std::ofstream(path_ / name) << text;
        return (path_ / name).string();
    }

private:
    fs::path path_;
};

// The test CA as a hashed folder holds it: under its subject hash.
std::string hashed_name(const std::string& pem) {
    // The name is eight hex digits of the subject-name hash and ".0", the form OpenSSL's
    // hashed-folder lookup expects for the first certificate with that hash.
    const auto certificate = read_certificate(pem);
    char name[32];
    std::snprintf(name, sizeof name, "%08lx.0",
                  X509_NAME_hash_ex(X509_get_subject_name(certificate.get()), nullptr, nullptr, nullptr));
    return name;
}

TEST(TrustStore, TrustsWhatItsSourcesHoldAndNothingElse) {
    const TempFolder folder;
    const auto ca = fixture("ca.pem");
    const auto other = other_ca_pem();
    // The other CA comes first in this bundle, so the test CA is only found if loading reads past
    // the first certificate.
    const auto test_ca_bundle = folder.write("with-test-ca.crt", other + ca);
    const auto other_bundle = folder.write("other.crt", other);
    fs::create_directory(folder.path() / "hashed");
    std::ofstream(folder.path() / "hashed" / hashed_name(ca)) << ca;
    // An empty folder source lets a case depend on the bundle or the extra certificates alone.
    fs::create_directory(folder.path() / "empty");
    const auto hashed = (folder.path() / "hashed").string();
    const auto empty = (folder.path() / "empty").string();
    struct Case {
        std::string name;
        TrustSources sources;
        std::string extra_pem;
        bool trusted;
    };
    // An empty path means no source rather than a failure: "NoSourceAtAll" still loads, only it
    // trusts nothing.
    const Case cases[] = {
        {"TestCaInTheBundle", {test_ca_bundle, empty}, "", true},
        {"TestCaInTheHashedFolder", {other_bundle, hashed}, "", true},
        {"TestCaAmongTheExtraCertificates", {other_bundle, empty}, ca, true},
        // As with libcurl's own store, a trusted certificate is an anchor by itself.
        {"SiteCertificateItselfAmongTheExtra", {other_bundle, ""}, fixture("server.pem"), true},
        {"OnlyAnotherCa", {other_bundle, empty}, other, false},
        {"NoSourceAtAll", {"", ""}, "", false},
        {"TheSystemStoreAlone", system_trust_sources(), "", false},
    };
    for (const auto& [name, sources, extra_pem, trusted] : cases) {
        SCOPED_TRACE(name);
        // On failure, the assertion prints the load's error text.
        const auto store = TrustStore::load(sources, extra_pem);
        ASSERT_TRUE(store.has_value()) << store.error();
        EXPECT_EQ(trusts_site_certificate(*store), trusted);
    }
}

// Each case names a source that exists but holds nothing usable, or one that is missing; the last
// cuts the test CA's PEM to its first 200 characters, so its end marker is gone.
TEST(TrustStore, RefusesSourcesItCannotRead) {
    const TempFolder folder;
    struct Case {
        std::string name;
        TrustSources sources;
        std::string extra_pem;
    };
    const Case cases[] = {
        {"MissingBundle", {(folder.path() / "missing.crt").string(), ""}, ""},
        {"BundleWithoutCertificates", {folder.write("text.crt", "not a certificate\n"), ""}, ""},
        {"ExtraWithoutCertificates", {"", ""}, "not a certificate\n"},
        {"ExtraCut", {"", ""}, fixture("ca.pem").substr(0, 200)},
    };
    for (const auto& [name, sources, extra_pem] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(TrustStore::load(sources, extra_pem).has_value());
    }
}

// Stores are keyed by the extra PEM text: the same text twice gives the same store, other text
// gives another, and loads() counts only real loads (two here, still two after a fourth call).
TEST(TrustStores, OneStorePerSetOfExtraCertificates) {
    TrustStores stores(TrustSources{});
    const auto ca = fixture("ca.pem");
    const auto first = stores.with_extra(ca);
    const auto again = stores.with_extra(ca);
    const auto other = stores.with_extra(fixture("server.pem"));
    ASSERT_TRUE(first && again && other);
    EXPECT_EQ(first->get(), again->get());
    EXPECT_NE(first->get(), other->get());
    EXPECT_EQ(stores.loads(), 2u);
    EXPECT_EQ(stores.with_extra(ca).value().get(), first->get());
    EXPECT_EQ(stores.loads(), 2u);
}

TEST(TrustStores, MakesAStoreAgainOnceItIsTooOld) {
    // A maximum age of zero makes every kept store too old by the next call, so each call loads
    // anew.
    TrustStores stores(TrustSources{}, 0s);
    const auto first = stores.with_extra(fixture("ca.pem"));
    const auto second = stores.with_extra(fixture("ca.pem"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->get(), second->get());
    EXPECT_EQ(stores.loads(), 2u);
    // The older store stays whole for whoever still holds it.
    EXPECT_TRUE(trusts_site_certificate(**first));
}

TEST(TrustStores, KeepsNoFailure) {
    // The first load fails for a missing bundle and counts no load; once the file exists, the next
    // call loads and succeeds, so the failure was not kept.
    const TempFolder folder;
    const auto bundle = (folder.path() / "bundle.crt").string();
    TrustStores stores(TrustSources{bundle, ""});
    EXPECT_FALSE(stores.with_extra("").has_value());
    EXPECT_EQ(stores.loads(), 0u);
    folder.write("bundle.crt", fixture("ca.pem"));
    const auto store = stores.with_extra("");
    ASSERT_TRUE(store.has_value()) << store.error();
    EXPECT_TRUE(trusts_site_certificate(**store));
    EXPECT_EQ(stores.loads(), 1u);
}

// Records of the shell that tell why the store for a missing bundle could not be made.
std::size_t load_warnings(const korvessa::testing::StderrCapture& capture, const std::string& bundle) {
    // The expected line ends with the system's text for a missing file.
    const auto expected =
        "cannot load the trusted certificates, TLS connections will fail: "
        "cannot read the certificates in " +
        bundle + " (No such file or directory)";
    const auto lines = capture.log_lines();
    return static_cast<std::size_t>(std::ranges::count_if(lines, [&](const auto& line) {
        return line.level == "WARN" && line.target == "kvshell" && line.message == expected;
    }));
}

// Each request tries the load again, but the reason is told once per store's
// lifetime rather than once per request.
TEST(TrustStores, WarnsOfAStoreItCannotMakeOncePerLoad) {
    // The capture starts after the stores are made, so it counts only the warnings from the two
    // with_extra calls: one within a 24-hour lifetime, two when every call is a fresh load.
    korvessa::testing::install_test_logger();
    const TempFolder folder;
    const auto bundle = (folder.path() / "missing.crt").string();
    const struct {
        std::string name;
        std::chrono::seconds max_age;
        std::size_t warnings;
    } cases[] = {
        {"WithinTheStoresLifetime", 24h, 1},
        {"EachLoadAStoreOfItsOwn", 0s, 2},
    };
    for (const auto& [name, max_age, warnings] : cases) {
        SCOPED_TRACE(name);
        TrustStores stores(TrustSources{bundle, ""}, max_age);
        const korvessa::testing::StderrCapture capture;
        EXPECT_FALSE(stores.with_extra("").has_value());
        EXPECT_FALSE(stores.with_extra("").has_value());
        EXPECT_EQ(load_warnings(capture, bundle), warnings);
    }
}

TEST(TrustStores, RequestsThroughABrokenStoreWarnOnceWithTheReason) {
    korvessa::testing::install_test_logger();
    korvessa::testing::TestSite site(KORVESSA_TEST_HOST, 0);
    site.serve("/x", "ok", "text/plain");
    site.start();
    const TempFolder folder;
    const auto bundle = (folder.path() / "missing.crt").string();
    // The engine's bundle does not exist, so no store can be made for any request.
    TransferEngine engine(TrustSources{bundle, ""});
    HttpClientOptions options;
    options.environment = korvessa::testing::fake_environment({});
    const HttpClient client(engine, std::move(options));
    const korvessa::testing::StderrCapture capture;
    // Both requests fail as sending errors, yet the two attempts together log one warning and the
    // site sees no request.
    for (int request = 0; request < 2; ++request) {
        const auto response =
            korvessa::testing::run_blocking(client.get(site.origin() + "/x", {}, nullptr, nullptr));
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().message, "error sending request for url (" + site.origin() + "/x)");
    }
    EXPECT_EQ(load_warnings(capture, bundle), 1u);
    EXPECT_TRUE(site.requests().empty());
}

// Through the client: each request's fresh connection verifies against the
// one store that the engine keeps for its extra certificates.
TEST(TrustStores, TransfersShareTheEnginesStore) {
    korvessa::testing::TestSite site(KORVESSA_TEST_HOST, 0);
    site.serve("/x", "ok", "text/plain");
    site.start();
    // Extra certificates no other test uses, so that this test's store is its own.
    const auto other = other_ca_pem();
    struct Case {
        std::string name;
        std::string extra_pem;
        bool accepted;
    };
    const Case cases[] = {
        {"TestCaTrusted", fixture("ca.pem") + other, true},
        {"OtherCaOnly", other, false},
    };
    // One engine serves both cases, so each case's store must stay the one fetched before its
    // requests.
    TransferEngine engine;
    for (const auto& [name, extra_pem, accepted] : cases) {
        SCOPED_TRACE(name);
        // Fetching the store before the requests means the requests can only reuse it if the
        // engine keeps it.
        const auto before = engine.handle().trust_store(extra_pem);
        ASSERT_TRUE(before.has_value());
        HttpClientOptions options;
        options.environment = korvessa::testing::fake_environment({});
        options.extra_trusted_certificates_pem = extra_pem;
        const HttpClient client(engine, std::move(options));
        for (int request = 0; request < 3; ++request) {
            const auto response =
                korvessa::testing::run_blocking(client.get(site.origin() + "/x", {}, nullptr, nullptr));
            EXPECT_EQ(response.has_value(), accepted);
        }
        // The requests used the store the engine keeps, and made no other.
        const auto after = engine.handle().trust_store(extra_pem);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(before->get(), after->get());
    }
    // Only the trusted case's requests got through to the site.
    EXPECT_EQ(site.requests().size(), 3u);
}

}  // namespace
}  // namespace kvshell
