#include "context/permission_registry.hpp"

namespace korvessa {

ManifestRegistry build_manifest_registry() {
    // The command-permission manifests join the registry with their own work.
    return ManifestRegistry{};
}

}  // namespace korvessa
