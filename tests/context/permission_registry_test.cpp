/*
 * Tests the permission manifest registry from build_manifest_registry: which keys it holds and how
 * big each manifest is, the byte-wise ordering of keys and permission identifiers, exact-match
 * lookups, and how resolve_permission_set expands set members. The tests share one lazily built
 * registry through registry(), and manifest() and default_members() are lookups over it. Each
 * permission identifier is checked against a naming rule derived from its single command, with
 * four dialog aliases exempted. A small hand-built fixture covers cross-manifest references,
 * nested sets, duplicate members, a dangling member and a cycle.
 */
#include "context/permission_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace korvessa {
namespace {

// The function-local static is built on the first call and then reused, so later lookups across
// tests do not rebuild the registry.
const ManifestRegistry& registry() {
    static const ManifestRegistry built = build_manifest_registry();
    return built;
}

// A missing key records a test failure and then aborts the process, because no reference could be
// returned; callers therefore never see null.
const PermissionManifest& manifest(std::string_view key) {
    const auto* found = find_manifest(registry(), key);
    if (found == nullptr) {
        ADD_FAILURE() << "no manifest " << key;
        std::abort();
    }
    return *found;
}

// A manifest without a default set gives an empty vector, so size columns can still be compared.
std::vector<std::string> default_members(std::string_view key) {
    const auto* set = find_default_set(manifest(key));
    return set == nullptr ? std::vector<std::string>{} : set->members;
}

// One row per manifest. The defaulted == lets EXPECT_EQ compare whole vectors of rows, and the
// operator<< below prints each row readably when they differ.
struct ManifestShape {
    std::string key;
    std::size_t permissions;
    std::size_t default_members;
    friend bool operator==(const ManifestShape&, const ManifestShape&) = default;
};

std::ostream& operator<<(std::ostream& out, const ManifestShape& shape) {
    return out << shape.key << ": " << shape.permissions << " permissions, " << shape.default_members
               << " default members";
}

// The loop follows the map's key order, so the expected list also fixes that order: "core" comes
// before "core:app" because it is a prefix of it, and the "core:" keys come before "dialog".
TEST(PermissionRegistry, HoldsTheFourteenManifestsInByteOrder) {
    std::vector<ManifestShape> shapes;
    std::size_t total = 0;
    for (const auto& [key, manifest] : registry()) {
        shapes.push_back({key, manifest.permissions.size(), default_members(key).size()});
        total += manifest.permissions.size();
    }
    EXPECT_EQ(shapes, (std::vector<ManifestShape>{
                          {"core", 0, 9},
                          {"core:app", 30, 8},
                          {"core:event", 8, 4},
                          {"core:image", 10, 5},
                          {"core:menu", 44, 22},
                          {"core:path", 16, 8},
                          {"core:resources", 2, 1},
                          {"core:tray", 24, 12},
                          {"core:webview", 36, 4},
                          {"core:window", 156, 28},
                          {"dialog", 10, 3},
                          {"notification", 32, 16},
                          {"shell", 10, 1},
                          {"updater", 8, 4},
                      }));
    // This is the sum of the permissions column: 30+8+10+44+16+2+24+36+156+10+32+10+8 = 386.
    EXPECT_EQ(total, 386u);
}

TEST(PermissionRegistry, OrdersBytesAsUnsignedValues) {
    // A byte above 0x7f (here the first of "é") must sort after every ASCII byte.
    const auto less = registry().key_comp();
    // The byte 0xc3 is negative as a signed char and would sort before 'z', so this pair tells an
    // unsigned comparison apart from a signed one.
    EXPECT_TRUE(less(std::string("z"), std::string("\xc3\xa9")));
    EXPECT_FALSE(less(std::string("\xc3\xa9"), std::string("z")));
    EXPECT_TRUE(less(std::string("core"), std::string("core:app")));
}

TEST(PermissionRegistry, EveryManifestHasOnlyItsDefaultSet) {
    for (const auto& [key, manifest] : registry()) {
        SCOPED_TRACE(key);
        // ASSERT ends the whole test at the first manifest without a default set, before the lines
        // below dereference it.
        ASSERT_TRUE(manifest.default_set.has_value());
        EXPECT_EQ(manifest.default_set->identifier, "default");
        EXPECT_EQ(manifest.default_set->description, "");
        EXPECT_TRUE(manifest.named_sets.empty());
        EXPECT_FALSE(manifest.global_scope_schema.has_value());
    }
}

// The dialog manifest's "-ask" and "-confirm" permissions name the "message" command, as the alias
// test below shows, so they cannot match the naming rule.
bool is_dialog_alias(std::string_view key, std::string_view identifier) {
    return key == "dialog" && (identifier.ends_with("-ask") || identifier.ends_with("-confirm"));
}

// What the naming rule makes of the one command that a regular permission names.
std::string rule_identifier(const Permission& permission) {
    // The allowed command is used if there is one, otherwise the denied one. For example, an
    // allowed "set_icon" becomes "allow-set-icon".
    const bool allows = !permission.allowed_commands.empty();
    std::string name = allows ? permission.allowed_commands.front() : permission.denied_commands.front();
    std::ranges::replace(name, '_', '-');
    return (allows ? "allow-" : "deny-") + name;
}

// Permissions are visited in the map's order, so the allows-first check relies on "allow-"
// comparing below "deny-" byte by byte ('a' before 'd').
TEST(PermissionRegistry, RegularPermissionsFollowTheNamingRuleAllowsFirst) {
    for (const auto& [key, manifest] : registry()) {
        // Declared inside the outer loop, so it starts false again for each manifest.
        bool seen_deny = false;
        for (const auto& [identifier, permission] : manifest.permissions) {
            SCOPED_TRACE(key + " " + identifier);
            EXPECT_EQ(permission.identifier, identifier);
            EXPECT_FALSE(permission.description.has_value());
            EXPECT_EQ(permission.allowed_commands.size() + permission.denied_commands.size(), 1u);
            const bool allows = identifier.starts_with("allow-");
            EXPECT_TRUE(allows || identifier.starts_with("deny-"));
            EXPECT_FALSE(allows && seen_deny) << "an allow- permission after a deny- one";
            // It latches once a deny- identifier has appeared, so any later allow- in the same
            // manifest fails the check above.
            seen_deny = seen_deny || !allows;
            if (!is_dialog_alias(key, identifier)) {
                EXPECT_EQ(rule_identifier(permission), identifier);
            }
        }
    }
}

TEST(PermissionRegistry, DialogKeepsItsFourAliasesOfTheMessageCommand) {
    using Commands = std::vector<std::string>;
    // The brace order follows Permission's members: identifier, description, allowed commands,
    // denied commands.
    const std::vector<std::pair<std::string, Permission>> aliases{
        {"allow-ask", {"allow-ask", {}, {"message"}, {}}},
        {"allow-confirm", {"allow-confirm", {}, {"message"}, {}}},
        {"deny-ask", {"deny-ask", {}, {}, {"message"}}},
        {"deny-confirm", {"deny-confirm", {}, {}, {"message"}}},
    };
    for (const auto& [identifier, expected] : aliases) {
        SCOPED_TRACE(identifier);
        const auto* found = find_permission(manifest("dialog"), identifier);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->identifier, expected.identifier);
        EXPECT_EQ(found->description, std::nullopt);
        EXPECT_EQ(found->allowed_commands, expected.allowed_commands);
        EXPECT_EQ(found->denied_commands, expected.denied_commands);
    }
    // The regular allow-message permission names the same command, so each alias duplicates part
    // of its effect.
    EXPECT_EQ(find_permission(manifest("dialog"), "allow-message")->allowed_commands, Commands{"message"});
}

// Every underscore is replaced, one for one: the command's five underscores become five hyphens,
// and the rest of the name is kept as it is.
TEST(PermissionRegistry, ManyUnderscoresMakeOneHyphenatedPair) {
    const auto& menu = manifest("core:menu");
    const auto* allow = find_permission(menu, "allow-set-as-windows-menu-for-nsapp");
    const auto* deny = find_permission(menu, "deny-set-as-windows-menu-for-nsapp");
    ASSERT_NE(allow, nullptr);
    ASSERT_NE(deny, nullptr);
    EXPECT_EQ(allow->allowed_commands, std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
    EXPECT_TRUE(allow->denied_commands.empty());
    EXPECT_EQ(deny->denied_commands, std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
    EXPECT_TRUE(deny->allowed_commands.empty());
}

// Gives the identifier's index in the manifest's ordered permissions. A miss is reported, but the
// distance to end() is still returned, so the comparison that follows fails instead of crashing.
std::ptrdiff_t position(const PermissionManifest& manifest, const std::string& identifier) {
    const auto found = manifest.permissions.find(identifier);
    EXPECT_NE(found, manifest.permissions.end()) << identifier;
    return std::distance(manifest.permissions.begin(), found);
}

// Each case requires the two identifiers to be adjacent. "allow-remove" is a prefix of
// "allow-remove-at"; "allow-set-accelerator" precedes "allow-set-as-app-menu" because 'c' < 's'
// after "allow-set-a"; "allow-register-listener" precedes "allow-remove-data-store" because 'g' <
// 'm'.
TEST(PermissionRegistry, AShorterIdentifierSortsBeforeItsExtensions) {
    struct StoredBefore {
        std::string key;
        std::string earlier;
        std::string later;
    };
    const std::vector<StoredBefore> cases{
        {"core:menu", "allow-remove", "allow-remove-at"},
        {"core:menu", "allow-set-accelerator", "allow-set-as-app-menu"},
        {"core:app", "allow-register-listener", "allow-remove-data-store"},
        {"core:app", "allow-remove-data-store", "allow-remove-listener"},
        {"core:tray", "allow-set-icon", "allow-set-icon-as-template"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.key + " " + test.earlier + " < " + test.later);
        const auto& stored = manifest(test.key);
        EXPECT_EQ(position(stored, test.earlier) + 1, position(stored, test.later));
    }
}

TEST(PermissionRegistry, LooksUpExactKeysAndIdentifiersOnly) {
    EXPECT_EQ(manifest("core:app").permissions.size(), 30u);
    // A trailing colon, a truncated key, a changed case, a trailing space and the empty string
    // must all miss.
    for (const std::string_view key : {"core:app:", "core:ap", "Core:app", "core:app ", ""}) {
        EXPECT_EQ(find_manifest(registry(), key), nullptr) << '"' << key << '"';
    }
    const auto& app = manifest("core:app");
    EXPECT_NE(find_permission(app, "allow-kvshell-version"), nullptr);
    EXPECT_NE(find_permission(app, "deny-kvshell-version"), nullptr);
    EXPECT_NE(find_permission(app, "allow-app-hide"), nullptr);
    // Identifier lookup is just as exact: underscores, case and whitespace must match. "default"
    // names a set, not a permission.
    for (const std::string_view identifier :
         {"allow_app_hide", "allow-app_hide", "allow-app-hide ", "Allow-app-hide", "app_hide", "default"}) {
        EXPECT_EQ(find_permission(app, identifier), nullptr) << identifier;
    }
    // The core manifest holds sets only.
    EXPECT_EQ(find_permission(manifest("core"), "allow-app-hide"), nullptr);
    // The default set is held in default_set rather than among named_sets, so it cannot be found
    // by name.
    EXPECT_EQ(find_named_set(app, "default"), nullptr);
}

TEST(PermissionRegistry, CoreDefaultSetKeepsItsStoredOrder) {
    // The members are in stored order, not sorted: "core:path:default" comes before
    // "core:event:default".
    EXPECT_EQ(default_members("core"),
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(default_members("core:app"),
              (std::vector<std::string>{"allow-version", "allow-name", "allow-kvshell-version",
                                        "allow-identifier", "allow-bundle-type", "allow-register-listener",
                                        "allow-remove-listener", "allow-supports-multiple-windows"}));
}

// Resolves a set and flattens it into "key identifier" strings. A failed resolution is reported
// with its error and gives an empty list. The last parameter lets the fixture registry be used
// instead of the built one.
std::vector<std::string> resolved_names(std::string_view key, const PermissionSet& set,
                                        const ManifestRegistry& in = registry()) {
    auto resolved = resolve_permission_set(in, key, set);
    EXPECT_TRUE(resolved.has_value()) << resolved.error();
    std::vector<std::string> names;
    for (const auto& entry : resolved.value_or(std::vector<ResolvedPermission>{})) {
        names.push_back(std::string(entry.manifest_key) + " " + entry.permission->identifier);
    }
    return names;
}

TEST(PermissionRegistry, DefaultSetsResolveToAllowPermissionsOfTheirOwnManifest) {
    for (const auto& [key, manifest] : registry()) {
        // Skipped because the members of core's default set are other manifests' sets, not its own
        // permissions.
        if (key == "core") {
            continue;
        }
        SCOPED_TRACE(key);
        for (const auto& name : resolved_names(key, *manifest.default_set)) {
            EXPECT_TRUE(name.starts_with(key + " allow-")) << name;
        }
        // Equal counts mean each member resolved to exactly one permission, so these default sets
        // contain no nested sets.
        EXPECT_EQ(resolved_names(key, *manifest.default_set).size(), manifest.default_set->members.size());
    }
    const auto app = resolved_names("core:app", *manifest("core:app").default_set);
    // These allow- permissions exist in core:app but are left out of its default set.
    for (const std::string_view left_out :
         {"app-hide", "app-show", "default-window-icon", "fetch-data-store-identifiers", "remove-data-store",
          "set-app-theme", "set-dock-visibility"}) {
        const auto name = "core:app allow-" + std::string(left_out);
        EXPECT_EQ(std::ranges::count(app, name), 0) << name;
        EXPECT_NE(find_permission(manifest("core:app"), "allow-" + std::string(left_out)), nullptr);
    }
}

TEST(PermissionRegistry, CoreDefaultSetStandsForTheNineAreasDefaults) {
    const auto names = resolved_names("core", *manifest("core").default_set);
    // 8 + 4 + 28 + 4 + 8 + 5 + 1 + 22 + 12, in the order of the areas in the set.
    ASSERT_EQ(names.size(), 92u);
    // names[8] is the first core:event entry, because core:path fills indices 0 to 7.
    EXPECT_EQ(names.front(), "core:path allow-resolve-directory");
    EXPECT_EQ(names[8], "core:event allow-listen");
    EXPECT_EQ(names.back(), "core:tray allow-set-show-menu-on-left-click");
}

// A registry small enough to show how members are read.
ManifestRegistry reference_fixture() {
    // Each fixture permission allows one command that has the same name as its identifier.
    const auto permission = [](std::string identifier) {
        return std::pair{identifier, Permission{identifier, {}, {identifier}, {}}};
    };
    const auto set = [](std::string identifier, std::vector<std::string> members) {
        return PermissionSet{std::move(identifier), "", std::move(members)};
    };
    ManifestRegistry fixture;
    // operator[] creates each manifest the first time its key is used.
    auto& outer = fixture["a:b"];
    outer.permissions.insert({permission("one"), permission("two")});
    // The members mix a local permission, a local named set and, inside "nested", another
    // manifest's set named by its key prefix.
    outer.default_set = set("default", {"two", "nested", "one"});
    outer.named_sets.emplace("nested", set("nested", {"one", "c:default"}));
    outer.named_sets.emplace("loop", set("loop", {"c:back"}));
    outer.named_sets.emplace("dangling", set("dangling", {"one", "c:missing"}));
    auto& other = fixture["c"];
    other.permissions.insert({permission("three")});
    other.default_set = set("default", {"three", "a:b:two"});
    other.named_sets.emplace("back", set("back", {"a:b:loop"}));
    return fixture;
}

TEST(PermissionRegistry, ResolvesReferencesAndSetsWithinSets) {
    const auto fixture = reference_fixture();
    const auto& outer = fixture.at("a:b");
    // Trace: "two" gives a:b two; "nested" gives a:b one, then "c:default" gives c three and a:b
    // two again; last, "one" comes again. The repeats are dropped, so each permission appears
    // once, at its first position.
    EXPECT_EQ(resolved_names("a:b", *outer.default_set, fixture),
              (std::vector<std::string>{"a:b two", "a:b one", "c three"}));

    const auto dangling = resolve_permission_set(fixture, "a:b", outer.named_sets.at("dangling"));
    ASSERT_FALSE(dangling.has_value());
    // Manifest "c" exists but holds nothing named "missing", and the error quotes the whole
    // member.
    EXPECT_EQ(dangling.error(), "permission set member c:missing names nothing");

    const auto loop = resolve_permission_set(fixture, "a:b", outer.named_sets.at("loop"));
    ASSERT_FALSE(loop.has_value());
    // a:b:loop reaches c:back, which leads back to a:b:loop; the error names the set that recurs.
    EXPECT_EQ(loop.error(), "permission set a:b:loop contains itself");

    // The same set resolved under key "a", which names no manifest, fails.
    EXPECT_FALSE(resolve_permission_set(fixture, "a", *outer.default_set).has_value());
}

}  // namespace
}  // namespace korvessa
