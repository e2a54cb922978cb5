// Lets this process see the system's certificate store with the test CA added
// the way the system adds a local CA: appended to the bundle file and linked
// by subject hash in the certificate folder. The copy is mounted over the real
// locations in a mount namespace of this process's own, so the real store and
// every other process stay as they are, and nothing is left behind by a crash.
#pragma once

#include <filesystem>
#include <memory>

namespace korvessa::testing {

class SystemStoreWithTestCa {
public:
    // Must run while the process has one thread (a user namespace, which an
    // unprivileged user needs, can only be entered then). Throws
    // std::runtime_error with the reason when it cannot.
    SystemStoreWithTestCa();
    ~SystemStoreWithTestCa();
    SystemStoreWithTestCa(const SystemStoreWithTestCa&) = delete;
    SystemStoreWithTestCa& operator=(const SystemStoreWithTestCa&) = delete;

private:
    std::filesystem::path copy_;
};

// The store above, or none once the reason is written to standard error.
std::unique_ptr<SystemStoreWithTestCa> system_store_with_test_ca_or_report();

}  // namespace korvessa::testing
