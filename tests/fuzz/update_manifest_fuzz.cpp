// The update endpoint's answer body: JSON decoding, then the manifest reader
// with its version and date checks.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "shell/net/http_client.hpp"
#include "shell/net/url_parser.hpp"
#include "shell/updater/rfc3339.hpp"
#include "shell/updater/update_manifest.hpp"

namespace {

using korvessa::fuzz::require;

void check_accepted(const kvshell::UpdateManifest& manifest) {
    const auto written = manifest.version.to_string();
    // The written version must survive a second parse and write unchanged.
    const auto reread = korvessa::SemVer::parse(written);
    require(reread && reread->to_string() == written,
            "the version writes back to a text that reads the same");
    if (manifest.pub_date) {
        require(kvshell::check_rfc3339_date_time(*manifest.pub_date).has_value(),
                "an accepted pub_date is RFC 3339");
    }
    if (manifest.platforms) {
        // Each platform entry's url is tested on its own.
        for (const auto& [key, entry] : *manifest.platforms) {
            require(kvshell::parse_url(entry.url).has_value(),
                    "every platform entry's url is an absolute URL");
        }
    } else {
        // A manifest without a platforms map is accepted only when it has both a top-level url and
        // a signature.
        require(manifest.url && manifest.signature, "without platforms, url and signature are both given");
    }
    if (manifest.url) {
        require(kvshell::parse_url(*manifest.url).has_value(), "a top-level url is an absolute URL");
    }
    require(!kvshell::describe(manifest).empty(), "the description names the manifest");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = kvshell::decode_json_body(korvessa::fuzz::as_text(data, size));
    if (!value) {
        // Every decoding failure must give this one message, whatever the body held.
        require(value.error().message == "error decoding response body", "a body that is not JSON says so");
        return 0;
    }
    // The updater writes every decoded answer to its debug log.
    require(!value->dump().empty(), "a decoded value writes back");
    // The manifest reader works on the decoded JSON value, not on the raw text.
    const auto manifest = kvshell::read_update_manifest(*value);
    if (manifest) {
        check_accepted(*manifest);
    } else {
        require(!manifest.error().empty(), "a rejection gives its reason");
    }
    return 0;
}
