// The updater's request URL and platform keys, built from the running program's facts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/status.hpp"

namespace kvshell {

// What the placeholders of an endpoint template stand for.
struct EndpointValues {
    std::string version;      // the running version, as written by its parser
    std::string target;       // system word, "windows"
    std::string arch;         // processor word, "x86_64"
    std::string bundle_type;  // installer kind, "unknown" when the build carries none
};

// "+" and control bytes percent-encoded, everything else as it is.
std::string encode_version_for_url(std::string_view version);

// Normalises the endpoint, fills in {{current_version}}, {{target}}, {{arch}} and
// {{bundle_type}} (as escaped in a path, then as written in a query) and parses
// the result; the error is the URL parser's message.
Result<std::string> updater_request_url(std::string_view endpoint, const EndpointValues& values);

// The platform keys to look for in a manifest, most specific first:
// "<target>-<arch>-<kind>" (only with an installer kind), then "<target>-<arch>".
std::vector<std::string> platform_candidates(std::string_view target, std::string_view arch,
                                             const std::optional<std::string>& installer_kind);

// ["a", "b"]: the candidate list as the fallback message names it.
std::string describe_candidates(const std::vector<std::string>& candidates);

}  // namespace kvshell
