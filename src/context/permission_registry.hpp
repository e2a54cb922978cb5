// The command-permission manifests and the shell's (empty) access state beside them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvessa {

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> named_sets;
    std::optional<nlohmann::json> global_scope_schema;
};

using ManifestRegistry = std::map<std::string, PermissionManifest>;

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

}  // namespace korvessa
