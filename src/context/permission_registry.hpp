// The command-permission manifests, their queries, and the shell's (empty) access state beside them.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvessa {

// Keys and identifiers sort byte by byte as unsigned values, a prefix first. std::string's
// comparison gives exactly that (its character traits compare char as unsigned char);
// the transparent form lets lookups take a string_view without a copy.
template <class Value>
using ByteOrderedMap = std::map<std::string, Value, std::less<>>;

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    // In stored order: a bare identifier names something of the same manifest,
    // "key:identifier" something of the manifest with that key.
    std::vector<std::string> members;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    ByteOrderedMap<Permission> permissions;
    ByteOrderedMap<PermissionSet> named_sets;
    std::optional<nlohmann::json> global_scope_schema;
};

using ManifestRegistry = ByteOrderedMap<PermissionManifest>;

// Where a command may (or may not) be called from: a window and one exact page
// origin ("https://host:port").
struct CommandScope {
    std::string window;
    std::string origin;
};

struct AccessState {
    ManifestRegistry manifests;
    // Command name -> where it is granted, or refused; empty without a capability.
    std::map<std::string, std::vector<CommandScope>> granted_commands;
    std::map<std::string, std::vector<CommandScope>> denied_commands;
    std::map<std::string, nlohmann::json> command_scopes;  // empty
    bool has_app_manifest = false;
};

// The fourteen manifests, keyed by manifest name, built from compiled-in constants.
ManifestRegistry build_manifest_registry();

// Lookups by exact key or identifier; nothing (a null pointer) when absent.
const PermissionManifest* find_manifest(const ManifestRegistry& registry, std::string_view key);
const Permission* find_permission(const PermissionManifest& manifest, std::string_view identifier);
const PermissionSet* find_default_set(const PermissionManifest& manifest);
const PermissionSet* find_named_set(const PermissionManifest& manifest, std::string_view identifier);

// A permission a set stands for, with the key of the manifest that holds it.
struct ResolvedPermission {
    std::string_view manifest_key;
    const Permission* permission;
    friend bool operator==(const ResolvedPermission&, const ResolvedPermission&) = default;
};

// The permissions that `set`, stored in manifest `manifest_key`, stands for: its members in
// stored order, a member naming a set replaced by what that set stands for, each permission
// once. Within a manifest an identifier names a permission, else `default` the default set,
// else a named set. Fails with a text naming the member that names nothing, or a set that
// contains itself.
std::expected<std::vector<ResolvedPermission>, std::string> resolve_permission_set(
    const ManifestRegistry& registry, std::string_view manifest_key, const PermissionSet& set);

}  // namespace korvessa
