#include "shell/net/trust_store.hpp"

#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "shell/log_targets.hpp"
#include "support/log.hpp"

namespace kvshell {
namespace {

struct FreeBio {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct FreeInfos {
    void operator()(STACK_OF(X509_INFO) * infos) const { sk_X509_INFO_pop_free(infos, X509_INFO_free); }
};

// Every certificate and revocation list of the PEM text; false when it holds no certificate.
bool add_pem(X509_STORE* store, std::string_view pem) {
    std::unique_ptr<BIO, FreeBio> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) {
        return false;
    }
    std::unique_ptr<STACK_OF(X509_INFO), FreeInfos> infos(
        PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
    if (!infos) {
        return false;
    }
    int certificates = 0;
    for (int index = 0; index < sk_X509_INFO_num(infos.get()); ++index) {
        const auto* info = sk_X509_INFO_value(infos.get(), index);
        if (info->x509 != nullptr) {
            if (X509_STORE_add_cert(store, info->x509) != 1) {
                return false;
            }
            ++certificates;
        }
        if (info->crl != nullptr && X509_STORE_add_crl(store, info->crl) != 1) {
            return false;
        }
    }
    return certificates > 0;
}

// Why OpenSSL failed, from the first fault it queued, as " (…)": the system's
// words for a file it could not open, its own otherwise; empty when it queued none.
std::string openssl_detail() {
    const unsigned long fault = ERR_peek_error();
    if (fault == 0) {
        return {};
    }
    if (ERR_GET_LIB(fault) == ERR_LIB_SYS) {
        return fmt::format(" ({})", std::strerror(ERR_GET_REASON(fault)));
    }
    const char* reason = ERR_reason_error_string(fault);
    return reason != nullptr ? fmt::format(" ({})", reason) : std::string();
}

std::expected<void, std::string> fill(X509_STORE* store, const TrustSources& sources,
                                      std::string_view extra_pem) {
    if (!sources.bundle_file.empty() && X509_STORE_load_file(store, sources.bundle_file.c_str()) != 1) {
        return std::unexpected(
            fmt::format("cannot read the certificates in {}{}", sources.bundle_file, openssl_detail()));
    }
    // The folder is looked up by subject hash while a chain is verified, and
    // what is found there stays in the store.
    if (!sources.hashed_folder.empty() && X509_STORE_load_path(store, sources.hashed_folder.c_str()) != 1) {
        return std::unexpected(
            fmt::format("cannot use the certificate folder {}{}", sources.hashed_folder, openssl_detail()));
    }
    if (!extra_pem.empty() && !add_pem(store, extra_pem)) {
        return std::unexpected(std::string("cannot read the extra trusted certificates"));
    }
    // As libcurl sets up a store of its own: chains are built from trusted
    // certificates first, and a trusted intermediate is an anchor by itself.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return {};
}

}  // namespace

TrustSources system_trust_sources() {
    const auto* version = curl_version_info(CURLVERSION_NOW);
    TrustSources sources;
    if (version != nullptr && version->cainfo != nullptr) {
        sources.bundle_file = version->cainfo;
    }
    if (version != nullptr && version->capath != nullptr) {
        sources.hashed_folder = version->capath;
    }
    return sources;
}

void TrustStore::Free::operator()(X509_STORE* store) const {
    X509_STORE_free(store);
}

std::expected<TrustStore, std::string> TrustStore::load(const TrustSources& sources,
                                                        std::string_view extra_pem) {
    std::unique_ptr<X509_STORE, Free> store(X509_STORE_new());
    if (!store) {
        return std::unexpected(std::string("out of memory"));
    }
    auto filled = fill(store.get(), sources, extra_pem);
    // A failed load leaves its reasons in this thread's queue, where a later TLS call would find them.
    ERR_clear_error();
    if (!filled) {
        return std::unexpected(std::move(filled.error()));
    }
    return TrustStore(std::move(store));
}

void TrustStore::lend_to(SSL_CTX* context) const {
    SSL_CTX_set1_cert_store(context, store_.get());
}

TrustStores::TrustStores(TrustSources sources, std::chrono::seconds max_age)
    : sources_(std::move(sources)), max_age_(max_age) {}

std::expected<std::shared_ptr<const TrustStore>, std::string> TrustStores::with_extra(
    const std::string& extra_pem) {
    const auto now = std::chrono::steady_clock::now();
    // Held while a store is made, so that transfers starting together wait for
    // the one load instead of each making their own.
    std::lock_guard lock(mutex_);
    if (const auto found = stores_.find(extra_pem);
        found != stores_.end() && now - found->second.at < max_age_) {
        return found->second.store;
    }
    auto loaded = TrustStore::load(sources_, extra_pem);
    if (!loaded) {
        warn_once(extra_pem, loaded.error(), now);
        return std::unexpected(std::move(loaded.error()));
    }
    failures_.erase(extra_pem);
    ++loads_;
    auto store = std::make_shared<const TrustStore>(std::move(*loaded));
    stores_.insert_or_assign(extra_pem, Made{store, now});
    return store;
}

void TrustStores::warn_once(const std::string& extra_pem, const std::string& reason,
                            std::chrono::steady_clock::time_point now) {
    if (const auto found = failures_.find(extra_pem); found != failures_.end() &&
                                                      found->second.reason == reason &&
                                                      now - found->second.warned_at < max_age_) {
        return;
    }
    // Without this record a broken store shows only as each request's sending error.
    KV_LOG_TARGET(korvessa::log::Level::warn, shell_log_target,
                  "cannot load the trusted certificates, TLS connections will fail: {}", reason);
    failures_.insert_or_assign(extra_pem, Failed{reason, now});
}

std::size_t TrustStores::loads() const {
    std::lock_guard lock(mutex_);
    return loads_;
}

CURLcode lend_trust_store(CURL* /*easy*/, void* ssl_context, void* trust_store) noexcept {
    // Without a store the connection fails as one whose certificate locations cannot be read.
    if (trust_store == nullptr) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    static_cast<const TrustStore*>(trust_store)->lend_to(static_cast<SSL_CTX*>(ssl_context));
    return CURLE_OK;
}

}  // namespace kvshell
