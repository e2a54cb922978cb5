// The update manifest: the JSON document the update endpoint serves.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/status.hpp"
#include "support/semver.hpp"

namespace kvshell {

struct PlatformEntry {
    std::string url;        // absolute URL of the payload
    std::string signature;  // Base64 of the minisign signature file
    friend bool operator==(const PlatformEntry&, const PlatformEntry&) = default;
};

struct UpdateManifest {
    korvessa::SemVer version;  // any leading lower-case v removed
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // a valid RFC 3339 date-time
    std::optional<std::map<std::string, PlatformEntry, std::less<>>> platforms;
    std::optional<std::string> url;
    std::optional<std::string> signature;
};

// Reads a parsed JSON value as a manifest. Unknown keys are ignored; a null
// optional field counts as absent. Every platform entry is validated, and
// without `platforms` both top-level `url` and `signature` are required.
// The error is the reader's message ("missing field `version`", …).
Result<UpdateManifest> read_update_manifest(const nlohmann::json& value);

// A one-line description for the debug log.
std::string describe(const UpdateManifest& manifest);

}  // namespace kvshell
