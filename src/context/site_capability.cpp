/*
 * Turns a configured site origin into the origin form a page reports, then grants the program's
 * three page commands to that origin in window main. web_origin parses the text with the curl URL
 * parser and rebuilds the origin from scheme, host and port; grant_site_commands appends one scope
 * per command to the access state's granted map.
 */
#include "context/site_capability.hpp"

#include <array>

#include "context/program_constants.hpp"
#include "support/ascii.hpp"
#include "support/url.hpp"

namespace korvessa {

std::string web_origin(std::string_view https_origin) {
    auto url = Url::make();
    // When no parser can be made, or it refuses the text, the result is only ascii_lower of the
    // input.
    if (!url || !url->set(https_origin)) {
        return ascii_lower(https_origin);
    }
    const auto scheme = url->part(CURLUPART_SCHEME);
    const auto host = url->part(CURLUPART_HOST);
    const auto port = url->part(CURLUPART_PORT);
    if (!scheme || !host || !port) {
        return ascii_lower(https_origin);
    }
    return url_origin(scheme->value_or(""), host->value_or(""), *port);
}

void grant_site_commands(AccessState& access, std::string_view site_origin) {
    constexpr std::array<std::string_view, 3> program_commands = {"quit_app", "check_for_updates",
                                                                  "install_update"};
    // The scope is built once and copied into each command's list; calling this again appends
    // duplicate scopes rather than replacing them.
    const CommandScope scope{.window = std::string(main_window_label), .origin = web_origin(site_origin)};
    for (const auto command : program_commands) {
        access.granted_commands[std::string(command)].push_back(scope);
    }
}

}  // namespace korvessa
