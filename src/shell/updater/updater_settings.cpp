/*
 * Reads the updater plug-in's JSON configuration entry into UpdaterSettings, and the first bad
 * field ends the read. Errors carry the prefix "invalid updater configuration: ", except a
 * non-https endpoint, which gets the fixed insecure_endpoint sentence. read_updater_settings
 * checks that the entry is an object, checks every endpoint and requires `pubkey` to be a string.
 * It then passes the same settings object to read_windows_settings, which may overwrite
 * install_mode and installer_args. An optional field that is missing or null keeps the struct's
 * default.
 */
#include "shell/updater/updater_settings.hpp"

#include <fmt/format.h>

#include "support/url.hpp"

namespace kvshell {
namespace {

// Returned through fail() rather than invalid(), so callers see exactly this sentence with no
// configuration prefix.
constexpr const char* insecure_endpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

std::unexpected<std::string> invalid(std::string_view what) {
    return fail(fmt::format("invalid updater configuration: {}", what));
}

// An endpoint is a URL template; it must already parse as an absolute URL, and
// only https is accepted so that manifests cannot be tampered with in transit.
Status check_endpoint(const std::string& endpoint) {
    auto url = korvessa::Url::make();
    if (!url) {
        return invalid("out of memory while reading an endpoint");
    }
    // CURLU_NON_SUPPORT_SCHEME lets a scheme that curl does not know still parse, so it reaches
    // the https check below instead of being reported as an invalid URL.
    if (auto parsed = url->set(endpoint, CURLU_NON_SUPPORT_SCHEME); !parsed) {
        return invalid(fmt::format("endpoint '{}' is not a valid URL: {}", endpoint, parsed.error()));
    }
    const auto scheme = url->part(CURLUPART_SCHEME);
    // A failed lookup and an empty answer are both reported as a missing scheme.
    if (!scheme || !*scheme) {
        return invalid(fmt::format("endpoint '{}' has no scheme", endpoint));
    }
    // Any other scheme, http included, is refused with the fixed sentence that the header
    // documents.
    if (**scheme != "https") {
        return fail(insecure_endpoint);
    }
    return {};
}

// A missing or null key gives an empty list, not an error. A non-array, or any non-string element,
// fails the whole read and names the key: ["a", 1] fails, and no partial list comes back.
Result<std::vector<std::string>> read_string_list(const nlohmann::json& object, const char* key) {
    std::vector<std::string> list;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return list;
    }
    if (!found->is_array()) {
        return invalid(fmt::format("`{}` must be an array of strings", key));
    }
    for (const auto& item : *found) {
        if (!item.is_string()) {
            return invalid(fmt::format("`{}` must be an array of strings", key));
        }
        list.push_back(item.get<std::string>());
    }
    return list;
}

Status read_windows_settings(const nlohmann::json& entry, UpdaterSettings& settings) {
    const auto windows = entry.find("windows");
    if (windows == entry.end() || windows->is_null()) {
        return {};
    }
    if (!windows->is_object()) {
        return invalid("`windows` must be an object");
    }
    const nlohmann::json& section = *windows;
    // A null installMode counts as absent and leaves the default "passive".
    if (const auto* mode = section.contains("installMode") ? &section["installMode"] : nullptr;
        mode != nullptr && !mode->is_null()) {
        if (!mode->is_string()) {
            return invalid("`windows.installMode` must be a string");
        }
        const auto text = mode->get<std::string>();
        // The match is exact and case-sensitive, so "Quiet" is refused.
        if (text != "basicUi" && text != "quiet" && text != "passive") {
            return invalid(
                fmt::format("unknown `windows.installMode` '{}', expected basicUi, quiet or passive", text));
        }
        settings.install_mode = text;
    }
    // An absent installerArgs yields an empty list, and the assignment below always replaces
    // installer_args with it.
    auto args = read_string_list(section, "installerArgs");
    if (!args) {
        return fail(args.error());
    }
    settings.installer_args = std::move(*args);
    return {};
}

}  // namespace

// Endpoints are checked before `pubkey`, so a bad endpoint is reported even when `pubkey` is also
// missing. An empty or absent endpoint list is accepted.
Result<UpdaterSettings> read_updater_settings(const nlohmann::json& entry) {
    if (!entry.is_object()) {
        return invalid("expected an object");
    }
    UpdaterSettings settings;
    auto endpoints = read_string_list(entry, "endpoints");
    if (!endpoints) {
        return fail(endpoints.error());
    }
    for (const auto& endpoint : *endpoints) {
        if (auto checked = check_endpoint(endpoint); !checked) {
            return fail(checked.error());
        }
    }
    // The list is stored only after every endpoint has passed.
    settings.endpoints = std::move(*endpoints);

    const auto pubkey = entry.find("pubkey");
    if (pubkey == entry.end() || pubkey->is_null()) {
        return invalid("missing field `pubkey`");
    }
    if (!pubkey->is_string()) {
        return invalid("`pubkey` must be a string");
    }
    settings.pubkey = pubkey->get<std::string>();

    if (auto windows = read_windows_settings(entry, settings); !windows) {
        return fail(windows.error());
    }
    return settings;
}

}  // namespace kvshell
