/*
 * Builds the application context and checks every part it carries: the compiled-in configuration
 * and window defaults, the package info, the handed-in assets, the empty access lists and the
 * default window icon. Helpers read fixture files and build the context, ending the test binary
 * when building fails, because each test uses the result at once. The icon tests read the shipped
 * ICO directory with a small reader of their own, then compare the default window icon with the
 * first image decoded by the build's own reader. The URL test checks that valid text comes back
 * unchanged and that every refusal carries a message.
 */
#include "context/app_context.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "context/default_window_icon.hpp"
#include "context/url_text.hpp"
#include "icon_file.hpp"

namespace korvessa {
namespace {

// Resolved against the source tree rather than the working directory, so the tests find the icon
// wherever they are run from.
const std::filesystem::path application_icon =
    std::filesystem::path(KORVESSA_SOURCE_DIR) / "icons" / "icon.ico";

// Reads in binary mode so the icon's bytes come through unchanged; a file that cannot be opened
// yields an empty string, which the callers' checks then fail on.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Calling str() on an rvalue moves the buffer out instead of copying it.
    return std::move(text).str();
}

// Takes the asset table to hand in, empty by default; there is no context to return on failure, so
// it records the error text and aborts.
AppContext built_context(AssetTable assets = {}) {
    auto context = build_app_context(std::move(assets));
    if (!context) {
        ADD_FAILURE() << context.error();
        std::abort();
    }
    return std::move(*context);
}

// Pairs a field's key with its actual and expected value, so one loop can report which field
// differs.
struct NamedFlag {
    const char* key;
    bool value;
    bool expected;
};

// Checks each window field the test configuration leaves alone against the shell's default:
// booleans that default on or off, optionals that must stay empty, and the two style enums.
void expect_shell_defaults_for_the_rest(const WindowConfig& w) {
    const std::vector<NamedFlag> flags{
        {"create", w.create, true},
        {"visible", w.visible, true},
        {"focus", w.focus, true},
        {"focusable", w.focusable, true},
        {"resizable", w.resizable, true},
        {"maximizable", w.maximizable, true},
        {"minimizable", w.minimizable, true},
        {"closable", w.closable, true},
        {"decorations", w.decorations, true},
        {"shadow", w.shadow, true},
        {"dragDropEnabled", w.drag_drop_enabled, true},
        {"allowLinkPreview", w.allow_link_preview, true},
        {"generalAutofillEnabled", w.general_autofill_enabled, true},
        {"fullscreen", w.fullscreen, false},
        {"maximized", w.maximized, false},
        {"transparent", w.transparent, false},
        {"alwaysOnTop", w.always_on_top, false},
        {"alwaysOnBottom", w.always_on_bottom, false},
        {"skipTaskbar", w.skip_taskbar, false},
        {"visibleOnAllWorkspaces", w.visible_on_all_workspaces, false},
        {"contentProtected", w.content_protected, false},
        {"hiddenTitle", w.hidden_title, false},
        {"acceptFirstMouse", w.accept_first_mouse, false},
        {"incognito", w.incognito, false},
        {"zoomHotkeysEnabled", w.zoom_hotkeys_enabled, false},
        {"browserExtensionsEnabled", w.browser_extensions_enabled, false},
        {"useHttpsScheme", w.use_https_scheme, false},
        {"javascriptDisabled", w.javascript_disabled, false},
        {"disableInputAccessoryView", w.disable_input_accessory_view, false},
        // Not set: each entry says whether the key holds a value.
        {"x", w.x.has_value(), false},
        {"y", w.y.has_value(), false},
        {"maxWidth", w.max_width.has_value(), false},
        {"maxHeight", w.max_height.has_value(), false},
        {"preventOverflow", w.prevent_overflow.has_value(), false},
        {"userAgent", w.user_agent.has_value(), false},
        {"windowClassname", w.window_classname.has_value(), false},
        {"theme", w.theme.has_value(), false},
        {"trafficLightPosition", w.traffic_light_position.has_value(), false},
        {"tabbingIdentifier", w.tabbing_identifier.has_value(), false},
        {"additionalBrowserArgs", w.additional_browser_args.has_value(), false},
        {"windowEffects", w.window_effects.has_value(), false},
        {"parent", w.parent.has_value(), false},
        {"proxyUrl", w.proxy_url.has_value(), false},
        {"devtools", w.devtools.has_value(), false},
        {"backgroundColor", w.background_color.has_value(), false},
        {"backgroundThrottling", w.background_throttling.has_value(), false},
        {"dataDirectory", w.data_directory.has_value(), false},
        {"dataStoreIdentifier", w.data_store_identifier.has_value(), false},
        {"activityName", w.activity_name.has_value(), false},
        {"createdByActivityName", w.created_by_activity_name.has_value(), false},
        {"requestedBySceneIdentifier", w.requested_by_scene_identifier.has_value(), false},
    };
    for (const auto& flag : flags) {
        // Streaming the key into the message makes a failure name the field rather than show only
        // two booleans.
        EXPECT_EQ(flag.value, flag.expected) << flag.key;
    }
    EXPECT_EQ(w.title_bar_style, TitleBarStyle::visible);
    EXPECT_EQ(w.scroll_bar_style, ScrollBarStyle::standard);
}

// The single asset's bytes sit in a static array with a fixed address, so later checks can compare
// pointers to show the table refers to them rather than copying them.
TEST(AppContext, HoldsTheCompiledInConfiguration) {
    static constexpr std::array<std::uint8_t, 3> marker{1, 2, 3};
    static constexpr std::array<AssetEntry, 1> entries{{{"/marker", marker}}};
    static constexpr std::array<std::string_view, 1> hashes{"'sha256-marker'"};
    const AppContext context = built_context(AssetTable(entries, hashes));
    const EmbeddedConfig& config = context.config;

    EXPECT_EQ(config.product_name, "korvessa-desktop");
    EXPECT_EQ(config.version, "4.1.11");
    EXPECT_EQ(config.identifier, "com.korvessa.desktop");

    ASSERT_EQ(config.windows.size(), 1u);
    const WindowConfig& main = config.windows.front();
    EXPECT_EQ(main.label, "main");
    // The expected URL is joined from the origin macro and the path at compile time, so it follows
    // whatever origin the test build sets.
    EXPECT_EQ(main.url, KORVESSA_TEST_ORIGIN "/index.html");
    EXPECT_EQ(main.title, "澜汐云帆");
    EXPECT_EQ(main.width, 1280);
    EXPECT_EQ(main.height, 800);
    EXPECT_EQ(main.min_width, 1000);
    EXPECT_EQ(main.min_height, 600);
    EXPECT_TRUE(main.center);
    expect_shell_defaults_for_the_rest(main);

    EXPECT_FALSE(config.content_security_policy.has_value());
    EXPECT_TRUE(config.capabilities.empty());
    EXPECT_FALSE(config.with_global_script_object);
    EXPECT_EQ(config.frontend_dist, std::filesystem::path("../src"));
    EXPECT_EQ(config.bundle_icons, (std::vector<std::filesystem::path>{"icons/32x32.png", "icons/128x128.png",
                                                                       "icons/128x128@2x.png",
                                                                       "icons/icon.icns", "icons/icon.ico"}));

    const PackagingSettings& packaging = config.packaging;
    EXPECT_EQ(packaging.macos_minimum_system_version, "10.13");
    EXPECT_EQ(packaging.ios_minimum_system_version, "14.0");
    EXPECT_EQ(packaging.android_min_sdk_version, 24u);
    EXPECT_EQ(packaging.rpm_release, "1");
    EXPECT_EQ(packaging.dmg.window_width, 660u);
    EXPECT_EQ(packaging.dmg.window_height, 400u);
    // Comparing the coordinates as a pair shows both of them when one is wrong.
    EXPECT_EQ(std::pair(packaging.dmg.app_position.x, packaging.dmg.app_position.y), std::pair(180u, 170u));
    EXPECT_EQ(
        std::pair(packaging.dmg.application_folder_position.x, packaging.dmg.application_folder_position.y),
        std::pair(480u, 170u));
    EXPECT_EQ(packaging.webview_install.mode, WebviewInstallMode::download_bootstrapper);
    EXPECT_TRUE(packaging.webview_install.silent);
    EXPECT_FALSE(packaging.webview_install.fixed_runtime_folder.has_value());

    // Only the updater has settings; its endpoint is the one manifest on the site's origin.
    ASSERT_EQ(config.plugins.size(), 1u);
    ASSERT_TRUE(config.plugins.contains("updater"));
    // The pubkey is compared with the fixture file's whole text, so the embedded value must match
    // it byte for byte, trailing newline included.
    const nlohmann::json expected_updater = {
        {"endpoints", {KORVESSA_TEST_ORIGIN "/desktop/updates/latest.json"}},
        {"pubkey", read_text(std::filesystem::path(KORVESSA_TEST_FIXTURES) / "minisign.pub.b64")},
        {"windows", {{"installMode", "passive"}}},
    };
    EXPECT_EQ(config.plugins.at("updater"), expected_updater);

    const PackageInfo& package = context.package;
    EXPECT_EQ(package.name, "korvessa-desktop");
    // The three version parts are compared as one array, so a mismatch shows all of them together.
    EXPECT_EQ(
        (std::array<std::uint64_t, 3>{package.version.major, package.version.minor, package.version.patch}),
        (std::array<std::uint64_t, 3>{4, 1, 11}));
    EXPECT_TRUE(package.version.pre_release.empty());
    EXPECT_TRUE(package.version.build_metadata.empty());
    // The parsed version must print back exactly as the configuration's version string.
    EXPECT_EQ(package.version.to_string(), config.version);
    EXPECT_FALSE(package.authors.empty());
    EXPECT_EQ(package.description, "澜汐云帆桌面版");
    EXPECT_EQ(package.crate_name, "korvessa-desktop");

    // The assets handed in are the ones the shell will serve.
    ASSERT_NE(context.assets, nullptr);
    ASSERT_EQ(context.assets->list().size(), 1u);
    EXPECT_EQ(context.assets->list()[0].key, "/marker");
    // Equal data pointers show that the table keeps a view of the caller's array rather than a
    // copy.
    EXPECT_EQ(context.assets->list()[0].compressed.data(), marker.data());
    EXPECT_EQ(context.assets->script_hashes_for_page("/marker"),
              std::vector<std::string_view>{"'sha256-marker'"});

    // No capability: nothing granted or refused.
    EXPECT_TRUE(context.access.granted_commands.empty());
    EXPECT_TRUE(context.access.denied_commands.empty());
    EXPECT_TRUE(context.access.command_scopes.empty());
    EXPECT_FALSE(context.access.has_app_manifest);

    // The icon is referred to in place, not copied.
    ASSERT_TRUE(context.default_window_icon.has_value());
    EXPECT_EQ(context.default_window_icon->width, 32u);
    EXPECT_EQ(context.default_window_icon->height, 32u);
    // 32 by 32 pixels at 4 bytes each gives 4096 bytes.
    EXPECT_EQ(context.default_window_icon->rgba.size(), 4096u);
    EXPECT_EQ(context.default_window_icon->rgba.data(), default_window_icon().rgba.data());
}

// Read here independently of the build's reader, so a fault there cannot hide.
struct IcoDirectoryEntry {
    // The image's edge in pixels, with a stored 0 read as 256, since one byte cannot hold 256.
    std::uint32_t size;
    std::uint16_t bits_per_pixel;
    // The first 8 bytes of the image data, which the test compares with the PNG signature.
    std::string leading_bytes;
    std::uint32_t png_width;
    std::uint32_t png_height;
};

// Reads `count` bytes (1 to 4) from `at`, starting with the last so each shift moves earlier bytes
// lower: bytes 01 02 give 0x0201 = 513. A position past the end makes at() throw
// std::out_of_range.
std::uint32_t little_endian(const std::string& bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    // Counting down with `i-- > 0` visits count-1 through 0 without letting the unsigned index
    // wrap.
    for (std::size_t i = count; i-- > 0;) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
    }
    return value;
}

// Reads four bytes most significant first, the order in which PNG stores its integers.
std::uint32_t big_endian_u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
    }
    return value;
}

// The header holds a reserved 0, a type of 1 and the image count; each 16-byte entry gives width
// at +0, height at +1, bits per pixel at +6, length at +8 and offset at +12. EXPECT rather than
// ASSERT keeps every entry read and reported.
std::vector<IcoDirectoryEntry> read_ico_directory(const std::string& file) {
    EXPECT_EQ(little_endian(file, 0, 2), 0u);
    EXPECT_EQ(little_endian(file, 2, 2), 1u) << "not an icon file";
    std::vector<IcoDirectoryEntry> entries;
    for (std::size_t i = 0; i < little_endian(file, 4, 2); ++i) {
        // The entries follow the 6-byte header: the second (i = 1) starts at 6 + 16 = 22.
        const std::size_t at = 6 + 16 * i;
        const std::uint32_t stored_width = little_endian(file, at, 1);
        EXPECT_EQ(stored_width, little_endian(file, at + 1, 1)) << "image " << i << " is not square";
        const std::uint32_t offset = little_endian(file, at + 12, 4);
        const std::uint32_t length = little_endian(file, at + 8, 4);
        EXPECT_LE(std::size_t{offset} + length, file.size()) << "image " << i;
        entries.push_back({
            .size = stored_width == 0 ? 256 : stored_width,
            .bits_per_pixel = static_cast<std::uint16_t>(little_endian(file, at + 6, 2)),
            .leading_bytes = file.substr(offset, 8),
            // The IHDR chunk follows the signature and the chunk's length and type.
            .png_width = big_endian_u32(file, offset + 16),
            .png_height = big_endian_u32(file, offset + 20),
        });
    }
    return entries;
}

// The 32-pixel image must come first, because the default window icon is decoded from the first
// image and is checked to be 32 by 32.
TEST(ApplicationIcon, HoldsSixPngImagesInTheShippedOrder) {
    const std::vector<IcoDirectoryEntry> entries = read_ico_directory(read_text(application_icon));
    const std::vector<std::uint32_t> expected_sizes{32, 16, 24, 48, 64, 256};
    ASSERT_EQ(entries.size(), expected_sizes.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Tags each failure with the index of the image it concerns.
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].size, expected_sizes[i]);
        EXPECT_EQ(entries[i].bits_per_pixel, 32u);
        EXPECT_EQ(entries[i].leading_bytes, "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(entries[i].png_width, expected_sizes[i]);
        EXPECT_EQ(entries[i].png_height, expected_sizes[i]);
    }
}

// Goes through the build's own reader (read_binary_file, parse_ico, decode_png_rgba) and requires
// the embedded icon to equal its first decoded image byte for byte.
TEST(DefaultWindowIcon, IsTheDecodedFirstImageOfTheApplicationIcon) {
    const auto file = read_binary_file(application_icon);
    ASSERT_TRUE(file) << file.error();
    const auto images = parse_ico(*file);
    ASSERT_TRUE(images) << images.error();
    ASSERT_FALSE(images->empty());
    const auto first = decode_png_rgba(images->front().data);
    ASSERT_TRUE(first) << first.error();

    const ImageView icon = default_window_icon();
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    EXPECT_EQ(std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end()), first->rgba);

    // Rows run top to bottom with straight alpha: the rounded corner is clear,
    // the white sail in the middle is opaque and not darkened by its alpha.
    constexpr std::size_t stride = 32 * 4;
    // Pixel (row r, column c) starts at r × 128 + c × 4, with red, green, blue and alpha in that
    // order; byte 3 is the top-left pixel's alpha.
    EXPECT_EQ(icon.rgba[3], 0) << "top-left corner";
    // Row 12, column 18: 12 × 128 + 18 × 4 = 1608.
    const std::size_t sail = 12 * stride + 18 * 4;
    EXPECT_EQ(std::vector<std::uint8_t>(icon.rgba.begin() + sail, icon.rgba.begin() + sail + 4),
              (std::vector<std::uint8_t>{255, 255, 255, 255}));
    // The shading runs from blue at the top to teal at the bottom.
    const std::size_t top = 2 * stride + 16 * 4;
    // Top is row 2, column 16, at offset 320; bottom is row 29, column 16, at offset 29 × 128 + 64
    // = 3776.
    const std::size_t bottom = 29 * stride + 16 * 4;
    // Offset +1 is green and +2 is blue.
    EXPECT_GT(icon.rgba[top + 2], icon.rgba[top + 1]) << "blue above";
    EXPECT_GT(icon.rgba[bottom + 1], icon.rgba[top + 1]) << "more green below";
}

TEST(UrlText, KeepsAValidUrlAndRefusesAnythingElse) {
    // A valid URL comes back as the same text.
    EXPECT_EQ(parse_url_text("https://127.71.83.1:47502/index.html"), "https://127.71.83.1:47502/index.html");
    using namespace std::string_view_literals;
    // The parser would read a text with a NUL only up to it.
    for (const auto text : {""sv, "/index.html"sv, "https://exa mple.test/index.html"sv,
                            "https://host:99999/"sv, "https://host.test/\0index.html"sv}) {
        // The texts cover an empty string, a bare path, a space in the host, a port above 65535
        // and an embedded NUL; the sv literals keep the NUL inside the view.
        const auto parsed = parse_url_text(text);
        EXPECT_FALSE(parsed) << text;
        // This fails only for a refusal with an empty message; testing !parsed first means error()
        // is never called on a success.
        EXPECT_FALSE(!parsed && parsed.error().empty()) << text;
    }
}

}  // namespace
}  // namespace korvessa
