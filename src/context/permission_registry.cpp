/*
 * Looks things up in the manifest registry and flattens a permission set into pairs of manifest
 * key and permission. resolve_permission_set checks that the owning manifest exists, then hands
 * the set to a SetResolver. The resolver walks members depth first: each member names a
 * permission, or else a set whose members are walked in turn. The first unknown name, or a set met
 * while it is still open, aborts with a message. Repeats are dropped, keeping first-seen order,
 * and the returned keys and permissions point into the registry, which must outlive the result.
 */
#include "context/permission_registry.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace korvessa {
namespace {

// What one set member names: an identifier within the manifest with this key.
struct MemberReference {
    std::string_view manifest_key;
    std::string_view identifier;
};

// Keys may hold colons but identifiers never do, so the key is all before the last one.
MemberReference read_member(std::string_view owner_key, std::string_view member) {
    // "core:window:default" splits into key "core:window" and identifier "default"; a bare
    // "allow-open" stays in the owner's manifest.
    const auto colon = member.rfind(':');
    if (colon == std::string_view::npos) {
        return {owner_key, member};
    }
    return {member.substr(0, colon), member.substr(colon + 1)};
}

const PermissionSet* find_set(const PermissionManifest& manifest, std::string_view identifier) {
    // The identifier default always goes to the default set, so a named set called default is
    // never reached this way.
    if (identifier == "default") {
        return find_default_set(manifest);
    }
    return find_named_set(manifest, identifier);
}

// Expands sets depth first; the sets being expanded are kept to catch one that contains itself.
class SetResolver {
public:
    explicit SetResolver(const ManifestRegistry& registry) : registry_(registry) {}

    std::expected<void, std::string> expand(std::string_view manifest_key, const PermissionSet& set) {
        // Only sets on the current path count. A set that was popped after its expansion may be
        // reached again by another path without error.
        if (std::ranges::find(open_sets_, &set) != open_sets_.end()) {
            return std::unexpected(
                fmt::format("permission set {}:{} contains itself", manifest_key, set.identifier));
        }
        open_sets_.push_back(&set);
        for (const auto& member : set.members) {
            if (auto added = add_member(read_member(manifest_key, member)); !added) {
                return added;
            }
        }
        open_sets_.pop_back();
        return {};
    }

    // Callable only on an rvalue, as in std::move(resolver).take().
    std::vector<ResolvedPermission> take() && { return std::move(resolved_); }

private:
    std::expected<void, std::string> add_member(MemberReference reference) {
        const auto manifest = registry_.find(reference.manifest_key);
        if (manifest == registry_.end()) {
            return names_nothing(reference);
        }
        // The registry's own copy of the key outlives this resolver; the member's text may not.
        const std::string_view key = manifest->first;
        // A permission is tried before a set, so an identifier naming both resolves to the
        // permission.
        if (const auto* permission = find_permission(manifest->second, reference.identifier)) {
            add_once({key, permission});
            return {};
        }
        if (const auto* nested = find_set(manifest->second, reference.identifier)) {
            return expand(key, *nested);
        }
        return names_nothing(reference);
    }

    void add_once(ResolvedPermission permission) {
        // This is a linear search, so resolution is quadratic in the number of permissions; each
        // permission keeps the position where it was first seen.
        if (std::ranges::find(resolved_, permission) == resolved_.end()) {
            resolved_.push_back(permission);
        }
    }

    static std::unexpected<std::string> names_nothing(MemberReference reference) {
        return std::unexpected(fmt::format("permission set member {}:{} names nothing",
                                           reference.manifest_key, reference.identifier));
    }

    const ManifestRegistry& registry_;
    std::vector<const PermissionSet*> open_sets_;
    std::vector<ResolvedPermission> resolved_;
};

template <class Map>
const typename Map::mapped_type* find_value(const Map& map, std::string_view key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

}  // namespace

const PermissionManifest* find_manifest(const ManifestRegistry& registry, std::string_view key) {
    return find_value(registry, key);
}

const Permission* find_permission(const PermissionManifest& manifest, std::string_view identifier) {
    return find_value(manifest.permissions, identifier);
}

const PermissionSet* find_default_set(const PermissionManifest& manifest) {
    return manifest.default_set ? &*manifest.default_set : nullptr;
}

const PermissionSet* find_named_set(const PermissionManifest& manifest, std::string_view identifier) {
    return find_value(manifest.named_sets, identifier);
}

std::expected<std::vector<ResolvedPermission>, std::string> resolve_permission_set(
    const ManifestRegistry& registry, std::string_view manifest_key, const PermissionSet& set) {
    const auto owner = registry.find(manifest_key);
    if (owner == registry.end()) {
        return std::unexpected(fmt::format("no permission manifest {}", manifest_key));
    }
    SetResolver resolver(registry);
    // owner->first is passed rather than manifest_key, so the resolved keys of bare members point
    // into the registry rather than into the caller's text.
    if (auto expanded = resolver.expand(owner->first, set); !expanded) {
        return std::unexpected(std::move(expanded.error()));
    }
    return std::move(resolver).take();
}

}  // namespace korvessa
