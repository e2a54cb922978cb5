/*
 * Normalises an absolute URL. The korvessa::Url wrapper parses it, and each part is read back,
 * with scheme and host lower-cased. The parts are then written out again, each with its own
 * percent escapes. The written text, scheme, host and an origin built from the same parts make up
 * the ParsedUrl, and the first error from parsing or from reading a part is returned unchanged.
 */
#include "shell/net/url_parser.hpp"

#include <optional>

#include "shell/net/percent_decoding.hpp"
#include "support/ascii.hpp"
#include "support/url.hpp"

namespace kvshell {
namespace {

// The byte sets a browser escapes in each part; controls, blanks and non-ASCII
// bytes always. Existing escapes stay as they are.
constexpr std::string_view query_escapes = "\"#<>'";
constexpr std::string_view path_escapes = "\"#<>?`{}";
constexpr std::string_view fragment_escapes = "\"<>`";

// The predicate marks for escaping every byte up to 0x20 (controls and the blank), 0x7F and above,
// and each byte of `escaped`. '%' is in no set, so an existing escape is not marked. For example,
// "a b" in a path becomes "a%20b".
std::string escape_part(std::string_view text, std::string_view escaped) {
    return kvshell::percent_encode(text, [escaped](unsigned char byte) {
        return byte <= 0x20 || byte >= 0x7F ||
               escaped.find(static_cast<char>(byte)) != std::string_view::npos;
    });
}

struct Parts {
    std::string scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string host;
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

Result<Parts> read_parts(const korvessa::Url& url) {
    Parts parts;
    // Each target is filled from its lookup: a part the URL lacks stays absent, and an error from
    // any lookup ends the read with that error.
    const std::pair<CURLUPart, std::optional<std::string>*> optional_parts[] = {
        {CURLUPART_USER, &parts.user},   {CURLUPART_PASSWORD, &parts.password}, {CURLUPART_PORT, &parts.port},
        {CURLUPART_QUERY, &parts.query}, {CURLUPART_FRAGMENT, &parts.fragment},
    };
    for (const auto& [part, target] : optional_parts) {
        auto value = url.part(part);
        if (!value) {
            return std::unexpected(value.error());
        }
        *target = std::move(*value);
    }
    auto scheme = url.part(CURLUPART_SCHEME);
    auto host = url.part(CURLUPART_HOST);
    auto path = url.part(CURLUPART_PATH);
    for (const auto* required : {&scheme, &host, &path}) {
        if (!*required) {
            return std::unexpected(required->error());
        }
    }
    parts.scheme = korvessa::ascii_lower(scheme->value_or(""));
    parts.host = korvessa::ascii_lower(host->value_or(""));
    // A URL without a path is given "/", and write_back also turns an empty path into "/".
    parts.path = path->value_or("/");
    return parts;
}

std::string write_back(const Parts& parts) {
    std::string text = parts.scheme + "://";
    // User info is written when either half is present: only a password gives ":pw@", and only a
    // user gives "user@".
    if (parts.user || parts.password) {
        text += parts.user.value_or("");
        if (parts.password) {
            text += ":" + *parts.password;
        }
        text += "@";
    }
    text += parts.host;
    if (parts.port && !korvessa::is_default_port(parts.scheme, *parts.port)) {
        text += ":" + *parts.port;
    }
    text += escape_part(parts.path.empty() ? "/" : parts.path, path_escapes);
    if (parts.query) {
        text += "?" + escape_part(*parts.query, query_escapes);
    }
    if (parts.fragment) {
        text += "#" + escape_part(*parts.fragment, fragment_escapes);
    }
    return text;
}

}  // namespace

Result<ParsedUrl> parse_url(std::string_view text) {
    auto url = korvessa::Url::make();
    if (!url) {
        return fail("out of memory");
    }
    // Blanks are accepted here and escaped when the URL is written back.
    if (auto set = url->set(text, CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE); !set) {
        return fail(set.error());
    }
    auto parts = read_parts(*url);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    auto written = write_back(*parts);
    // The origin gets the port as read. Any dropping of a default port is left to
    // korvessa::url_origin.
    auto origin = korvessa::url_origin(parts->scheme, parts->host, parts->port);
    return ParsedUrl{std::move(written), std::move(parts->scheme), std::move(parts->host), std::move(origin)};
}

}  // namespace kvshell
