// The certificates that TLS connections trust, parsed once and shared: the
// system's store (and a build's extra certificates) holds a few hundred
// certificates, too many to read again for every fresh connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <curl/curl.h>
#include <openssl/types.h>

namespace kvshell {

// Where the system keeps its trusted certificates: one bundle file, and a
// folder of certificates named by subject hash. Either may be empty.
struct TrustSources {
    std::string bundle_file;
    std::string hashed_folder;
};

// The locations libcurl was built to read, which are the system's.
TrustSources system_trust_sources();

class TrustStore {
public:
    // The sources' certificates and the PEM ones given (which may be none).
    static std::expected<TrustStore, std::string> load(const TrustSources& sources,
                                                       std::string_view extra_pem);

    X509_STORE* get() const { return store_.get(); }
    // Makes a connection's TLS context verify against this store, which it
    // then shares: the context holds a reference, not a copy.
    void lend_to(SSL_CTX* context) const;

private:
    struct Free {
        void operator()(X509_STORE* store) const;
    };
    explicit TrustStore(std::unique_ptr<X509_STORE, Free> store) : store_(std::move(store)) {}

    std::unique_ptr<X509_STORE, Free> store_;
};

// The stores in use, one per set of extra certificates, each made on first
// use and made again once it is older than `max_age`, so that a long run
// picks up the system's updates to its certificates.
class TrustStores {
public:
    explicit TrustStores(TrustSources sources = system_trust_sources(),
                         std::chrono::seconds max_age = std::chrono::hours(24));

    // The store, or why it could not be made (a failure is not kept: the next
    // request tries again). Why a load failed is logged as a warning once per
    // `max_age`, and again at once when the reason changes: not for every
    // request, each of which fails with the same reason.
    std::expected<std::shared_ptr<const TrustStore>, std::string> with_extra(const std::string& extra_pem);
    // How many stores have been made so far.
    std::size_t loads() const;

private:
    struct Made {
        std::shared_ptr<const TrustStore> store;
        std::chrono::steady_clock::time_point at;
    };
    struct Failed {
        std::string reason;
        std::chrono::steady_clock::time_point warned_at;
    };
    void warn_once(const std::string& extra_pem, const std::string& reason,
                   std::chrono::steady_clock::time_point now);

    TrustSources sources_;
    std::chrono::seconds max_age_;
    mutable std::mutex mutex_;
    std::map<std::string, Made, std::less<>> stores_;
    std::map<std::string, Failed, std::less<>> failures_;  // the last warned failure per set
    std::size_t loads_ = 0;
};

// libcurl's CURLOPT_SSL_CTX_FUNCTION: `trust_store` is the TrustStore to lend.
CURLcode lend_trust_store(CURL* easy, void* ssl_context, void* trust_store) noexcept;

}  // namespace kvshell
