// Build-time tool: turns the files of a folder into a constant asset table
// (context/asset_table.hpp), each file Brotli-compressed, with the SHA-256
// script hashes a content-security policy would need.
//
//   asset_embed --folder <dir> --output <file.cpp> --function <name>
//               [--hash-script <key>]... [--set NAME=VALUE]...
//
// Every "@NAME@" in a file becomes VALUE before it is compressed and hashed, so
// build settings are written into the files. The keys are the files' paths
// below the folder with a leading "/", in byte order.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tool_files.hpp"

namespace korvessa {
namespace {

constexpr int brotli_quality = 11;
constexpr std::size_t bytes_per_line = 16;

struct Options {
    std::filesystem::path folder;
    std::filesystem::path output;
    std::string function;
    std::vector<std::string> hashed_scripts;
    std::map<std::string, std::string> values;  // NAME -> VALUE
};

struct Asset {
    std::string key;
    std::string plain;
    std::vector<std::uint8_t> compressed;
};

std::expected<Options, std::string> parse_options(std::span<char*> args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string_view flag = args[i];
        if (i + 1 >= args.size()) {
            return std::unexpected(fmt::format("{} needs a value", flag));
        }
        const std::string value = args[i + 1];
        if (flag == "--folder") {
            options.folder = value;
        } else if (flag == "--output") {
            options.output = value;
        } else if (flag == "--function") {
            options.function = value;
        } else if (flag == "--hash-script") {
            options.hashed_scripts.push_back(value);
        } else if (const auto equals = value.find('='); flag == "--set" && equals != std::string::npos) {
            options.values[value.substr(0, equals)] = value.substr(equals + 1);
        } else {
            return std::unexpected(fmt::format("unknown option {} {}", flag, value));
        }
    }
    if (options.folder.empty() || options.output.empty() || options.function.empty()) {
        return std::unexpected(std::string("--folder, --output and --function are required"));
    }
    return options;
}

std::string with_values(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
        const std::string placeholder = "@" + name + "@";
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
            text.replace(at, placeholder.size(), value);
            at += value.size();
        }
    }
    return text;
}

std::expected<std::vector<std::uint8_t>, std::string> brotli_compress(std::string_view plain) {
    std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(plain.size()));
    std::size_t size = compressed.size();
    if (BrotliEncoderCompress(brotli_quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                              reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                              compressed.data()) == BROTLI_FALSE) {
        return std::unexpected(std::string("Brotli could not compress"));
    }
    compressed.resize(size);
    return compressed;
}

std::expected<std::vector<Asset>, std::string> read_assets(const Options& options) {
    std::vector<Asset> assets;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(options.folder, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file()) {
            continue;
        }
        auto bytes = read_binary_file(it->path());
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        Asset asset{.key = "/" + it->path().lexically_relative(options.folder).generic_string(),
                    .plain = with_values(std::string(bytes->begin(), bytes->end()), options.values)};
        auto compressed = brotli_compress(asset.plain);
        if (!compressed) {
            return std::unexpected(fmt::format("{}: {}", asset.key, compressed.error()));
        }
        asset.compressed = std::move(*compressed);
        assets.push_back(std::move(asset));
    }
    if (error) {
        return std::unexpected(fmt::format("cannot read {}: {}", options.folder.string(), error.message()));
    }
    std::ranges::sort(assets, {}, &Asset::key);
    return assets;
}

// "'sha256-" + standard Base64 (with padding) of the digest + "'".
std::string script_hash(std::string_view plain) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
    std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)>
        base64{};
    sodium_bin2base64(base64.data(), base64.size(), digest.data(), digest.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    return fmt::format("'sha256-{}'", base64.data());
}

std::expected<std::vector<std::string>, std::string> script_hashes(const Options& options,
                                                                   const std::vector<Asset>& assets) {
    std::vector<std::string> hashes;
    for (const auto& key : options.hashed_scripts) {
        const auto found = std::ranges::find(assets, key, &Asset::key);
        if (found == assets.end()) {
            return std::unexpected(fmt::format("no file {} to hash", key));
        }
        hashes.push_back(script_hash(found->plain));
    }
    return hashes;
}

// A C++ string literal for any bytes: octal escapes need no separation from what follows.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            out += fmt::format("\\{:03o}", byte);
        }
    }
    return out + "\"";
}

std::string byte_array(std::string_view name, const std::vector<std::uint8_t>& bytes) {
    std::string body;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        body += fmt::format("{}0x{:02x},", i % bytes_per_line == 0 ? "\n    " : " ", bytes[i]);
    }
    return fmt::format("constexpr std::array<std::uint8_t, {}> {}{{{}\n}};\n", bytes.size(), name, body);
}

std::string source_for(const Options& options, const std::vector<Asset>& assets,
                       const std::vector<std::string>& hashes) {
    std::string arrays;
    std::string entries;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const auto& asset = assets[i];
        arrays += fmt::format("// {}: {} bytes, {} stored\n", asset.key, asset.plain.size(),
                              asset.compressed.size());
        arrays += byte_array(fmt::format("asset_{}", i), asset.compressed);
        entries += fmt::format("\n    AssetEntry{{{}, asset_{}}},", literal(asset.key), i);
    }
    std::string hash_list;
    for (const auto& hash : hashes) {
        hash_list += fmt::format("\n    std::string_view{{{}}},", literal(hash));
    }
    return fmt::format(R"(// Generated by asset_embed from {0}; do not edit.
#include <array>
#include <cstdint>
#include <string_view>

#include "context/asset_table.hpp"

namespace korvessa {{
namespace {{

{1}
constexpr std::array<AssetEntry, {2}> entries{{{3}
}};

constexpr std::array<std::string_view, {4}> global_script_hashes{{{5}
}};

}}  // namespace

AssetTable {6}();
AssetTable {6}() {{ return AssetTable(entries, global_script_hashes); }}

}}  // namespace korvessa
)",
                       options.folder.filename().string(), arrays, assets.size(), entries, hashes.size(),
                       hash_list, options.function);
}

std::expected<void, std::string> run(const Options& options) {
    if (sodium_init() < 0) {
        return std::unexpected(std::string("libsodium could not start"));
    }
    auto assets = read_assets(options);
    if (!assets) {
        return std::unexpected(assets.error());
    }
    auto hashes = script_hashes(options, *assets);
    if (!hashes) {
        return std::unexpected(hashes.error());
    }
    if (!write_text_file(options.output, source_for(options, *assets, *hashes))) {
        return std::unexpected(fmt::format("cannot write {}", options.output.string()));
    }
    return {};
}

}  // namespace
}  // namespace korvessa

int main(int argc, char** argv) {
    const auto options =
        korvessa::parse_options(std::span<char*>(argv + 1, static_cast<std::size_t>(argc - 1)));
    if (!options) {
        std::fputs(fmt::format("asset_embed: {}\nusage: asset_embed --folder <dir> --output <file.cpp> "
                               "--function <name> [--hash-script <key>]... [--set NAME=VALUE]...\n",
                               options.error())
                       .c_str(),
                   stderr);
        return 2;
    }
    if (const auto done = korvessa::run(*options); !done) {
        std::fputs(fmt::format("asset_embed: {}\n", done.error()).c_str(), stderr);
        return 1;
    }
    return 0;
}
