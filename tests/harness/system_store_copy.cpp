/*
 * Builds a temporary copy of libcurl's default CA folder and bundle with the test CA added, then
 * enters a private mount namespace and bind-mounts the copy over the real paths. The constructor
 * does every step in this order; the destructor only removes the temporary copy, and
 * system_store_with_test_ca_or_report turns a failure into a message and a null pointer.
 */
#include "harness/system_store_copy.hpp"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "harness/test_site.hpp"

namespace korvessa::testing {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
    // Reads errno, so it is called right after the call that failed.
    throw std::runtime_error(fmt::format("system store copy: {}: {}", what, std::strerror(errno)));
}

// The name the folder gives a certificate: its subject hash and the first free suffix.
std::string hashed_name(const std::string& pem, const fs::path& folder) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!certificate) {
        throw std::runtime_error("system store copy: cannot read the test CA");
    }
    const auto hash = X509_NAME_hash_ex(X509_get_subject_name(certificate.get()), nullptr, nullptr, nullptr);
    // Names run h.0, h.1 and so on for subject hash h, and the first unused one is taken, so a
    // folder already holding h.0 gives h.1.
    for (int suffix = 0;; ++suffix) {
        auto name = fmt::format("{:08x}.{}", hash, suffix);
        std::error_code error;
        // symlink_status counts a dangling link as present, which an absolute link copied from the
        // real folder may be.
        if (!fs::exists(fs::symlink_status(folder / name, error))) {
            return name;
        }
    }
}

void write_file(const std::string& path, const std::string& text) {
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        return;
    }
    fail("cannot write " + path);
}

// A private mount namespace: as root directly, otherwise inside a user namespace.
void enter_own_mount_namespace() {
    // Succeeds only with the right to make mount namespaces, as for root.
    if (::unshare(CLONE_NEWNS) == 0) {
        return;
    }
    // Read before the unshare, since inside the new user namespace the ids read as unmapped until
    // the maps below are written.
    const auto uid = ::getuid();
    const auto gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        fail("cannot enter a mount namespace of its own");
    }
    // The kernel refuses an unprivileged gid_map until setgroups is denied; each map gives the
    // process its own outer id and no other.
    write_file("/proc/self/setgroups", "deny");
    write_file("/proc/self/uid_map", fmt::format("{} {} 1", uid, uid));
    write_file("/proc/self/gid_map", fmt::format("{} {} 1", gid, gid));
}

void bind(const fs::path& from, const char* over) {
    if (::mount(from.c_str(), over, nullptr, MS_BIND, nullptr) != 0) {
        fail(fmt::format("cannot mount the copy over {}", over));
    }
}

}  // namespace

SystemStoreWithTestCa::SystemStoreWithTestCa() {
    const auto* version = curl_version_info(CURLVERSION_NOW);
    if (version == nullptr || version->cainfo == nullptr || version->capath == nullptr) {
        throw std::runtime_error("system store copy: libcurl names no system CA bundle and folder");
    }
    const fs::path folder = version->capath;
    const fs::path bundle = version->cainfo;
    std::string pattern = (fs::temp_directory_path() / "korvessa-store-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in pattern in place.
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("cannot make a temporary folder");
    }
    copy_ = pattern;
    const auto folder_copy = copy_ / "certs";
    // Links stay links: relative ones point into the copy, absolute ones where they did.
    fs::copy(folder, folder_copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const auto ca = test_ca_pem();
    const auto ca_name = std::string("korvessa-test-ca.pem");
    write_file(folder_copy / ca_name, ca);
    fs::create_symlink(ca_name, folder_copy / hashed_name(ca, folder_copy));

    std::ifstream in(bundle);
    std::stringstream bundle_text;
    bundle_text << in.rdbuf();
    auto appended = bundle_text.str();
    // The newline keeps the test CA's BEGIN line from joining the bundle's last line.
    if (!appended.empty() && !appended.ends_with('\n')) {
        appended += '\n';
    }
    const auto bundle_copy = copy_ / "bundle.crt";
    write_file(bundle_copy, appended + ca);
    // When the bundle lies in the folder, the folder mount will cover it, so the copied folder
    // must hold the new bundle in place of the copied one.
    if (bundle.parent_path() == folder) {
        fs::remove(folder_copy / bundle.filename());
        fs::copy_file(bundle_copy, folder_copy / bundle.filename());
    }

    enter_own_mount_namespace();
    // Nothing mounted from here on reaches the namespace of the rest of the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        fail("cannot make the mounts private");
    }
    bind(folder_copy, folder.c_str());
    // Otherwise the bundle needs a bind mount of its own.
    if (bundle.parent_path() != folder) {
        bind(bundle_copy, bundle.c_str());
    }
}

SystemStoreWithTestCa::~SystemStoreWithTestCa() {
    std::error_code error;
    // The error_code form keeps the destructor from throwing; the mounts are left as they are.
    fs::remove_all(copy_, error);
}

std::unique_ptr<SystemStoreWithTestCa> system_store_with_test_ca_or_report() {
    try {
        return std::make_unique<SystemStoreWithTestCa>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return nullptr;
    }
}

}  // namespace korvessa::testing
