/*
 * Builds the WebKit context a window's view runs in. make_web_context first makes sure a
 * persistent profile folder exists, then picks a website data manager: ephemeral, WebKit's
 * defaults, or rooted in the profile with a cache subfolder. It points the cookie store at a
 * SQLite file in that folder and allows any extra PEM certificates for one host. origin_host reads
 * the host out of an origin string with the URL parser.
 */
#include "shell/gtk/web_context.hpp"

#include <vector>

#include "shell/log_targets.hpp"
#include "shell/webview_profile.hpp"
#include "support/log.hpp"
#include "support/url.hpp"

namespace kvshell::gtk {
namespace {

constexpr std::string_view pem_end_marker = "-----END CERTIFICATE-----";
constexpr std::string_view cookie_file_name = "cookies.sqlite";

// Cuts a PEM bundle into one string per certificate, each running from its BEGIN line through its
// END line. Text outside these pairs is dropped, and a BEGIN with no later END ends the scan. Two
// certificates separated by blank lines give two strings.
std::vector<std::string> split_pem_certificates(std::string_view pem) {
    std::vector<std::string> certificates;
    std::size_t start = 0;
    while (true) {
        const auto begin = pem.find("-----BEGIN CERTIFICATE-----", start);
        if (begin == std::string_view::npos) {
            break;
        }
        const auto end = pem.find(pem_end_marker, begin);
        if (end == std::string_view::npos) {
            break;
        }
        certificates.emplace_back(pem.substr(begin, end + pem_end_marker.size() - begin));
        // Resumes after this END marker, so the next search cannot find the same BEGIN again.
        start = end + pem_end_marker.size();
    }
    return certificates;
}

// Test builds serve their site with a certificate of their own CA; WebKit is told
// to accept exactly those certificates for that host and nothing else.
void allow_extra_certificates(WebKitWebContext* context, std::string_view pem, const std::string& host) {
    for (const auto& text : split_pem_certificates(pem)) {
        GError* error = nullptr;
        GObjectPtr<GTlsCertificate> certificate(g_tls_certificate_new_from_pem(text.c_str(), -1, &error));
        // A certificate that fails to parse is logged and skipped; the rest of the bundle still
        // applies.
        if (!certificate) {
            KV_LOG_TARGET(korvessa::log::Level::warn, shell_log_target, "unusable trusted certificate: {}",
                          error != nullptr ? error->message : "unknown error");
            g_clear_error(&error);
            continue;
        }
        webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), host.c_str());
    }
}

GObjectPtr<WebKitWebsiteDataManager> make_data_manager(const WebContextSettings& settings) {
    // An ephemeral context ignores data_directory altogether, and no cookie file is set for it.
    if (settings.ephemeral) {
        return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
    }
    if (!settings.data_directory) {
        return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(nullptr));
    }
    const auto data = settings.data_directory->string();
    // The cache lives in a cache subfolder of the profile, for example profile/cache beside
    // profile/cookies.sqlite.
    const auto cache = (*settings.data_directory / "cache").string();
    return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

// Without this WebKit keeps cookies in memory only, and every start signs the
// user out. The SQLite store keeps what a browser keeps: cookies with an
// expiry; session cookies still end with the process.
void keep_cookies_in_profile(WebKitWebsiteDataManager* manager, const std::filesystem::path& folder) {
    const auto file = (folder / cookie_file_name).string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace

Result<GObjectPtr<WebKitWebContext>> make_web_context(const WebContextSettings& settings) {
    // Only a persistent profile needs its folder; a failure returns the error before any WebKit
    // object is made.
    if (settings.data_directory && !settings.ephemeral) {
        if (auto created = ensure_profile_folder(*settings.data_directory); !created) {
            return fail(created.error());
        }
    }
    auto manager = make_data_manager(settings);
    if (settings.data_directory && !settings.ephemeral) {
        keep_cookies_in_profile(manager.get(), *settings.data_directory);
    }
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
    if (!settings.extra_trusted_certificates_pem.empty() && !settings.trusted_host.empty()) {
        allow_extra_certificates(context.get(), settings.extra_trusted_certificates_pem,
                                 settings.trusted_host);
    }
    return context;
}

std::string origin_host(std::string_view origin) {
    auto url = korvessa::Url::make();
    // A parser that cannot be made and a string it rejects both give the empty host.
    if (!url || !url->set(origin)) {
        return {};
    }
    auto host = url->part(CURLUPART_HOST);
    // Neither a failed lookup nor an absent host is an error here: both give the empty string.
    return host ? host->value_or("") : std::string();
}

}  // namespace kvshell::gtk
