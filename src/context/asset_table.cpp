/*
 * Serves the embedded frontend files. find_by binary-searches the sorted entry and page spans. get
 * decodes the matched entry's Brotli bytes into a fresh buffer at each call, and
 * script_hashes_for_page joins the global hashes with one page's own. Nothing is cached, so every
 * repeated get decodes again.
 */
#include "context/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace korvessa {
namespace {

template <class Item>
const Item* find_by(std::span<const Item> items, std::string_view key, std::string_view Item::*field) {
    // lower_bound gives the right entry only because the spans are sorted byte-wise by the
    // searched field. For example, seeking "/b" among "/a.js" and "/index.html" lands on
    // "/index.html", which fails the equality test and yields null.
    const auto found = std::ranges::lower_bound(items, key, {}, field);
    return found != items.end() && (*found).*field == key ? &*found : nullptr;
}

struct DecoderRelease {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderRelease> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> plain;
    std::array<std::uint8_t, 16 * 1024> chunk{};
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    while (true) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
        // Output from every call is kept, even from a call that then fails. A failure returns
        // nothing, so those partial bytes are dropped.
        plain.insert(plain.end(), chunk.data(), next_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Input bytes left over after a complete stream make the whole input count as invalid.
            return available_in == 0 ? std::optional(std::move(plain)) : std::nullopt;
        }
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            return std::nullopt;  // an error, or the stream ends early
        }
    }
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    const auto* entry = find_by(entries_, key, &AssetEntry::key);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return brotli_decode(entry->compressed);
}

std::vector<std::string_view> AssetTable::script_hashes_for_page(std::string_view page) const {
    std::vector<std::string_view> hashes(global_script_hashes_.begin(), global_script_hashes_.end());
    if (const auto* own = find_by(page_script_hashes_, page, &PageScriptHashes::page)) {
        hashes.insert(hashes.end(), own->hashes.begin(), own->hashes.end());
    }
    return hashes;
}

}  // namespace korvessa
