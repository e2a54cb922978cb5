/*
 * Checks the two steps that decide a page's IPC call. classify_origin turns a page URL into a
 * normalized origin and labels it local or remote. check_access takes that origin together with
 * the command, the window names, the AccessState grants and the registered plugin names, and
 * returns a route or a refusal text. The access table passes each classified origin straight into
 * check_access, so every URL in it must classify first. Grants are made either through
 * grant_site_commands or by filling granted_commands and denied_commands by hand.
 */
#include "shell/ipc/access_rule.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/site_capability.hpp"
#include "shell/ipc/call_origin.hpp"

namespace kvshell::testing {
namespace {

using korvessa::AccessState;
using korvessa::grant_site_commands;
using kvshell::CallRoute;
using kvshell::OriginKind;

// Only the shell's own schemes on bare localhost with no port count as local. Every http(s) host,
// a port on a local scheme, a look-alike host and a raw loopback address are remote. The expected
// origin is lowercased, with path, query and fragment dropped and a default port left out, so
// https on 443 shows no port.
TEST(CallOrigin, OnlyTheOriginsTheShellServesAreLocal) {
    struct Row {
        std::string url;
        std::optional<OriginKind> kind;  // nothing: no URL
        // Left empty for rows that expect no URL; it is never compared for them.
        std::string origin = "";
    };
    const std::vector<Row> rows = {
        {"kvshell://localhost", OriginKind::local, "kvshell://localhost"},
        {"kvshell://localhost/index.html?x#y", OriginKind::local, "kvshell://localhost"},
        {"ipc://localhost/", OriginKind::local, "ipc://localhost"},
        {"KVSHELL://LocalHost/a", OriginKind::local, "kvshell://localhost"},
        // The web engine sends every *.localhost name to the loopback address:
        // whatever listens there is no page of the shell's.
        {"http://kvshell.localhost/a", OriginKind::remote, "http://kvshell.localhost"},
        {"https://kvshell.localhost", OriginKind::remote, "https://kvshell.localhost"},
        {"http://kvshell.localhost:47000/x.html", OriginKind::remote, "http://kvshell.localhost:47000"},
        {"https://kvshell.localhost:8443", OriginKind::remote, "https://kvshell.localhost:8443"},
        {"HTTP://KVSHELL.LOCALHOST:47000", OriginKind::remote, "http://kvshell.localhost:47000"},
        {"http://ipc.localhost/quit_app", OriginKind::remote, "http://ipc.localhost"},
        {"https://ipc.localhost", OriginKind::remote, "https://ipc.localhost"},
        {"http://ipc.localhost:8080", OriginKind::remote, "http://ipc.localhost:8080"},
        {"https://IPC.localhost:8443", OriginKind::remote, "https://ipc.localhost:8443"},
        {"http://localhost", OriginKind::remote, "http://localhost"},
        {"https://localhost:8443/", OriginKind::remote, "https://localhost:8443"},
        {"file:///x", OriginKind::remote, "file://"},
        {"kvshell://localhost:8080", OriginKind::remote, "kvshell://localhost:8080"},
        {"kvshell://localhost.example", OriginKind::remote, "kvshell://localhost.example"},
        {"ipc://kvshell.localhost", OriginKind::remote, "ipc://kvshell.localhost"},
        {"ftp://kvshell.localhost", OriginKind::remote, "ftp://kvshell.localhost"},
        {"https://kvshell.localhost.example", OriginKind::remote, "https://kvshell.localhost.example"},
        {"https://example.com/kvshell.localhost", OriginKind::remote, "https://example.com"},
        {"https://127.71.83.1:443/index.html", OriginKind::remote, "https://127.71.83.1"},
        {"https://127.71.83.1:47453", OriginKind::remote, "https://127.71.83.1:47453"},
        {"null", std::nullopt},
        {"about:blank", std::nullopt},
        {"", std::nullopt},
    };
    // Scheme and host given in upper case must classify the same as lower case and come back
    // lowercased.
    for (const auto& row : rows) {
        const auto classified = kvshell::classify_origin(row.url);
        // A row without a kind expects the one fixed error text; the opaque "null", about:blank
        // and the empty string all give it.
        if (!row.kind) {
            ASSERT_FALSE(classified.has_value()) << row.url;
            EXPECT_EQ(classified.error(), "invalid IPC request URL");
            continue;
        }
        // The streamed error() is only evaluated when the assertion fails, so it is read only on
        // the path where there is no value.
        ASSERT_TRUE(classified.has_value()) << row.url << ": " << classified.error();
        EXPECT_EQ(classified->kind, *row.kind) << row.url;
        EXPECT_EQ(classified->origin, row.origin) << row.url;
    }
}

// Registered plugin names passed to check_access. "kvshell" is not among them, yet its
// fetch_channel still gets a route. "missing" is absent, so a granted plugin:missing call fails
// lookup.
const std::vector<std::string> plugins = {"shell", "dialog", "notification", "updater"};
// The normalized form of the origin granted in with_site_commands: lower case, with no default
// port.
const std::string site = "https://desktop.korvessa.example";

// Grants the site commands to a mixed-case origin written with its explicit default port. The
// SiteGranted rows pass only if that grant and the classified lowercase, portless origin end up
// equal.
AccessState with_site_commands() {
    AccessState access;
    grant_site_commands(access, "https://Desktop.Korvessa.example:443");
    return access;
}

// Each row runs through both steps. Local program commands, under any name and in any window, go
// to the dispatcher, while local plugin commands still need a grant. Remote and loopback pages
// need a grant matching window, command and exact scheme, host and port. fetch_channel is routed
// from any page.
TEST(AccessRule, DecidesInOrderWithThePagesTexts) {
    struct Row {
        std::string name;
        bool site_commands;
        std::string command;
        std::string url;
        // The site grant is tied to the window named main, so rows using "side" test the window
        // match.
        std::string window = "main";
        std::optional<CallRoute> route;  // nothing: refused with `refusal`
        // Left empty for rows that expect a route.
        std::string refusal = "";
    };
    // A local page with a path; its origin classifies as local.
    const std::string local = "kvshell://localhost/index.html";
    const std::vector<Row> rows = {
        {"LocalProgramCommand", false, "quit_app", local, "main", CallRoute::dispatcher},
        {"LocalUnknownNameStillReachesTheDispatcher", false, "Quit_app", local, "side",
         CallRoute::dispatcher},
        {"LocalPluginCommandNeedsAPermission", false, "plugin:updater|check", local, "main", std::nullopt,
         "Command plugin:updater|check not allowed by ACL"},
        {"RemoteProgramCommand", false, "check_for_updates", site, "main", std::nullopt,
         "Command check_for_updates not allowed by ACL"},
        {"LoopbackPageOnTheAssetHost", false, "quit_app", "http://kvshell.localhost:47000/x.html", "main",
         std::nullopt, "Command quit_app not allowed by ACL"},
        {"LoopbackPageOnTheIpcHost", false, "check_for_updates", "https://ipc.localhost", "main",
         std::nullopt, "Command check_for_updates not allowed by ACL"},
        {"PageWithoutAHost", false, "quit_app", "file:///x", "main", std::nullopt,
         "Command quit_app not allowed by ACL"},
        {"ChannelFetchFromAnyPage", false, "plugin:kvshell|fetch_channel", site, "main",
         CallRoute::channel_fetch},
        {"SiteGranted", true, "check_for_updates", site + "/index.html", "main", CallRoute::dispatcher},
        {"SiteGrantedOnlyInMain", true, "check_for_updates", site, "side", std::nullopt,
         "Command check_for_updates not allowed by ACL"},
        {"SiteGrantedOnlyTheThree", true, "plugin:shell|open", site, "main", std::nullopt,
         "Command plugin:shell|open not allowed by ACL"},
        {"SiteGrantedNotOtherNames", true, "Quit_app", site, "main", std::nullopt,
         "Command Quit_app not allowed by ACL"},
        {"OtherPortNotGranted", true, "quit_app", site + ":8443", "main", std::nullopt,
         "Command quit_app not allowed by ACL"},
        {"OtherSchemeNotGranted", true, "quit_app", "http://desktop.korvessa.example", "main", std::nullopt,
         "Command quit_app not allowed by ACL"},
    };
    for (const auto& row : rows) {
        // A fresh AccessState for each row, so one row's grant never carries into the next.
        const auto access = row.site_commands ? with_site_commands() : AccessState{};
        const auto origin = kvshell::classify_origin(row.url);
        ASSERT_TRUE(origin.has_value()) << row.name;
        const auto decided =
            kvshell::check_access(access, {row.command, row.window, row.window, *origin}, plugins);
        if (!row.route) {
            ASSERT_FALSE(decided.has_value()) << row.name;
            EXPECT_EQ(decided.error(), row.refusal) << row.name;
        } else {
            ASSERT_TRUE(decided.has_value()) << row.name << ": " << decided.error();
            EXPECT_EQ(decided->route, *row.route) << row.name;
        }
    }
}

// A granted plugin:<name>|<command> call is split at the colon and the bar into plugin and
// command, but only when that plugin name is registered. An unregistered one is refused as not
// found even though it was granted.
TEST(AccessRule, AGrantedPluginCommandGoesToItsPluginWhenRegistered) {
    AccessState access;
    access.granted_commands["plugin:dialog|message"].push_back({.window = "main", .origin = site});
    access.granted_commands["plugin:missing|x"].push_back({.window = "main", .origin = site});
    const auto origin = *kvshell::classify_origin(site);
    const auto routed =
        kvshell::check_access(access, {"plugin:dialog|message", "main", "main", origin}, plugins);
    ASSERT_TRUE(routed.has_value());
    EXPECT_EQ(routed->route, CallRoute::plugin);
    EXPECT_EQ(routed->plugin, "dialog");
    EXPECT_EQ(routed->plugin_command, "message");
    const auto missing = kvshell::check_access(access, {"plugin:missing|x", "main", "main", origin}, plugins);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "plugin missing not found");

    // A matching entry in denied_commands makes the same call fail while the grant is still
    // present.
    access.denied_commands["plugin:dialog|message"].push_back({.window = "main", .origin = site});
    const auto refused =
        kvshell::check_access(access, {"plugin:dialog|message", "main", "main", origin}, plugins);
    EXPECT_FALSE(refused.has_value()) << "a refusal wins over a grant";
}

}  // namespace
}  // namespace kvshell::testing
