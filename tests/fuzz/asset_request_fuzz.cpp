// The local asset origin's reading of a request URL: which embedded file answers it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "shell/net/asset_request.hpp"
#include "shell/net/content_type.hpp"
#include "support/utf8.hpp"

namespace {

using korvessa::fuzz::require;

// Stands in for the embedded table; each file's bytes are its own key.
constexpr std::array<std::string_view, 3> table_keys{"/docs/index.html", "/index.html", "/preload.js"};

// Matches a key only exactly against the three stored keys, so "/index.html/" or "/docs" miss.
bool in_table(std::string_view key) {
    return std::ranges::find(table_keys, key) != table_keys.end();
}

// "/" alone, or "/" before each component, none of them empty or ".".
bool is_clean_key(std::string_view key) {
    // "/" alone counts as clean even though it has no component.
    if (key == "/") {
        return true;
    }
    if (!key.starts_with('/')) {
        return false;
    }
    // Walks the components after the leading slash: "/docs/index.html" yields "docs" then
    // "index.html" and is clean, while "//a" or "/a/" leaves an empty component and "/./a" a "."
    // one, and both are refused.
    for (std::string_view rest = key.substr(1);;) {
        const auto end = rest.find('/');
        const auto component = rest.substr(0, end);
        if (component.empty() || component == ".") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        rest.remove_prefix(end + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> asked;
    // Records every key the resolver asks for, in order, and answers a stored key with that key's
    // own bytes, so the checks below can tie served bytes back to a key.
    const kvshell::AssetGetter get =
        [&asked](std::string_view key) -> std::optional<std::vector<std::uint8_t>> {
        asked.emplace_back(key);
        if (!in_table(key)) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(key.begin(), key.end());
    };
    const auto outcome = kvshell::resolve_asset_request(korvessa::fuzz::as_text(data, size), get);

    require(outcome.served.has_value(), "the index page is stored, so something is always served");
    const auto& served = *outcome.served;
    require(in_table(served.key), "the served key is one of the table's keys");
    require(std::string_view(reinterpret_cast<const char*>(served.bytes.data()), served.bytes.size()) ==
                served.key,
            "the served bytes are the ones stored under that key");
    // The asked list shows the fallback chain: the key asked last is the one served, and the chain
    // never exceeds four lookups.
    require(!asked.empty() && asked.size() <= 4 && asked.back() == served.key,
            "at most four keys are asked, the served one last");
    // Each miss leaves one debug record before the next key is tried, so asking "/a" (miss) then
    // "/index.html" (hit) means two keys and one record.
    require(outcome.debug_records.size() + 1 == asked.size(), "one debug record before each fallback");
    for (const auto& key : asked) {
        require(is_clean_key(key), "every key asked is a clean absolute path");
    }
    // Whatever bytes come in, including invalid UTF-8, the path read back must be non-empty valid
    // UTF-8.
    require(!outcome.path.empty() && korvessa::is_valid_utf8(outcome.path), "the path read is UTF-8 text");
    require(!kvshell::asset_content_type(served.key, served.bytes).empty(), "every served file has a type");
    return 0;
}
