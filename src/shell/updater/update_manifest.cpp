/*
 * Reads a parsed JSON object into an UpdateManifest, checking each field's type and content. It
 * returns the first failure as a message such as "invalid type: …, expected …" or "missing field
 * `…`". Small per-value readers each take one JSON value, and optional_field wraps them for keys
 * that may be absent or null. read_update_manifest calls them in a fixed order, so the earliest
 * failing field decides the error. Only after that does it require the top-level url and signature
 * when platforms is absent.
 */
#include "shell/updater/update_manifest.hpp"

#include <string_view>

#include <fmt/format.h>

#include "shell/net/url_parser.hpp"
#include "shell/updater/rfc3339.hpp"

namespace kvshell {
namespace {

using Json = nlohmann::json;

// How a value of the wrong type is named in "invalid type: …" messages.
std::string unexpected_value(const Json& value) {
    // Any other JSON type, such as binary, is named just "value".
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            // dump writes the number as JSON has it, giving for example integer `42`.
            return fmt::format("integer `{}`", value.dump());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", value.dump());
        case Json::value_t::string:
            // dump adds the quotes, so the message reads string "abc".
            return fmt::format("string {}", value.dump());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::unexpected<std::string> invalid_type(const Json& value, std::string_view expected) {
    return std::unexpected(fmt::format("invalid type: {}, expected {}", unexpected_value(value), expected));
}

std::unexpected<std::string> missing_field(std::string_view name) {
    return std::unexpected(fmt::format("missing field `{}`", name));
}

// The pointer refers into `object` and is valid only while `object` lives. It is nullptr when the
// key is absent.
const Json* field(const Json& object, std::string_view name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

Result<std::string> string_value(const Json& value) {
    if (!value.is_string()) {
        return invalid_type(value, "a string");
    }
    return value.get<std::string>();
}

Result<std::string> url_value(const Json& value) {
    auto text = string_value(value);
    if (!text) {
        return text;
    }
    // Only whether parse_url succeeds is used; the text is returned as given, not in parsed form.
    if (!kvshell::parse_url(*text)) {
        return std::unexpected(
            fmt::format("invalid value: string {}, expected an absolute URL", value.dump()));
    }
    return text;
}

// A field that may be absent or null; present values go through `read`.
template <class Reader>
auto optional_field(const Json& object, std::string_view name, Reader read)
    -> Result<std::optional<typename std::invoke_result_t<Reader, const Json&>::value_type>> {
    // Absent and null both give nullopt. Any other value, even one of the wrong type, goes to
    // `read` and may fail there.
    const auto* value = field(object, name);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    auto read_value = read(*value);
    if (!read_value) {
        return std::unexpected(read_value.error());
    }
    return std::move(*read_value);
}

Result<korvessa::SemVer> version_field(const Json& object) {
    const auto* version = field(object, "version");
    const auto* name = field(object, "name");
    // "version" and "name" are read as the same field. Giving both is a duplicate error, and
    // giving neither reports a missing `version`.
    if (version != nullptr && name != nullptr) {
        return std::unexpected(std::string("duplicate field `version`"));
    }
    const auto* given = version != nullptr ? version : name;
    if (given == nullptr) {
        return missing_field("version");
    }
    auto text = string_value(*given);
    if (!text) {
        return std::unexpected(text.error());
    }
    // Only lower-case letters v are taken as a prefix: "V4.2.0" stays invalid.
    std::string_view bare = *text;
    // Every leading v is stripped, not just one: "vv1.0.0" becomes "1.0.0". An all-v text leaves
    // an empty string, because npos is clamped to the size.
    bare.remove_prefix(std::min(bare.find_first_not_of('v'), bare.size()));
    return korvessa::SemVer::parse(bare);
}

Result<std::string> pub_date_value(const Json& value) {
    auto text = string_value(value);
    if (!text) {
        return text;
    }
    // Example: "2025-13-01T00:00:00Z" fails with "invalid value for `pub_date`: the month 13 is
    // out of range".
    if (auto valid = check_rfc3339_date_time(*text); !valid) {
        return std::unexpected(fmt::format("invalid value for `pub_date`: {}", valid.error()));
    }
    return text;
}

Result<PlatformEntry> platform_entry(const Json& value) {
    if (!value.is_object()) {
        return invalid_type(value, "struct PlatformEntry");
    }
    // Both keys are looked up before either is read, so a missing signature is reported even when
    // the url is malformed.
    const auto* url = field(value, "url");
    if (url == nullptr) {
        return missing_field("url");
    }
    const auto* signature = field(value, "signature");
    if (signature == nullptr) {
        return missing_field("signature");
    }
    auto url_text = url_value(*url);
    if (!url_text) {
        return std::unexpected(url_text.error());
    }
    auto signature_text = string_value(*signature);
    if (!signature_text) {
        return std::unexpected(signature_text.error());
    }
    return PlatformEntry{std::move(*url_text), std::move(*signature_text)};
}

using PlatformMap = std::map<std::string, PlatformEntry, std::less<>>;

Result<PlatformMap> platforms_value(const Json& value) {
    if (!value.is_object()) {
        return invalid_type(value, "a map");
    }
    PlatformMap platforms;
    // One bad entry fails the whole map. std::map keeps the entries sorted by platform name.
    for (const auto& [key, entry_value] : value.items()) {
        auto entry = platform_entry(entry_value);
        if (!entry) {
            return std::unexpected(entry.error());
        }
        platforms.emplace(key, std::move(*entry));
    }
    return platforms;
}

}  // namespace

Result<UpdateManifest> read_update_manifest(const nlohmann::json& value) {
    if (!value.is_object()) {
        return invalid_type(value, "struct UpdateManifest");
    }
    UpdateManifest manifest;
    auto version = version_field(value);
    if (!version)
        return std::unexpected(version.error());
    manifest.version = std::move(*version);

    // The readers are passed as plain functions, and optional_field takes its result type from
    // their return value.
    auto notes = optional_field(value, "notes", string_value);
    if (!notes)
        return std::unexpected(notes.error());
    manifest.notes = std::move(*notes);

    auto pub_date = optional_field(value, "pub_date", pub_date_value);
    if (!pub_date)
        return std::unexpected(pub_date.error());
    manifest.pub_date = std::move(*pub_date);

    auto platforms = optional_field(value, "platforms", platforms_value);
    if (!platforms)
        return std::unexpected(platforms.error());
    manifest.platforms = std::move(*platforms);

    // Checked for their type even when `platforms` makes them irrelevant.
    auto url = optional_field(value, "url", url_value);
    if (!url)
        return std::unexpected(url.error());
    manifest.url = std::move(*url);

    auto signature = optional_field(value, "signature", string_value);
    if (!signature)
        return std::unexpected(signature.error());
    manifest.signature = std::move(*signature);

    // Only an absent platforms object makes url and signature required. An empty "platforms": {}
    // counts as present, so it passes without them.
    if (!manifest.platforms) {
        if (!manifest.url) {
            return std::unexpected(std::string("the `url` field was not set on the updater response"));
        }
        if (!manifest.signature) {
            return std::unexpected(std::string("the `signature` field was not set on the updater response"));
        }
    }
    return manifest;
}

// Notes and signature are left out, and absent values print as "none". Platform names appear in
// sorted order, for example "[a, b]".
std::string describe(const UpdateManifest& manifest) {
    std::string platforms = "none";
    if (manifest.platforms) {
        std::vector<std::string_view> keys;
        for (const auto& [key, entry] : *manifest.platforms) {
            keys.push_back(key);
        }
        platforms = fmt::format("[{}]", fmt::join(keys, ", "));
    }
    return fmt::format("version {}, pub_date {}, platforms {}, url {}", manifest.version.to_string(),
                       manifest.pub_date.value_or("none"), platforms, manifest.url.value_or("none"));
}

}  // namespace kvshell
