// RGBA pixel data: 8 bits a channel, straight alpha, rows top to bottom.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace korvessa {

// Refers to pixels held elsewhere (the compiled-in icon), never copies them.
struct ImageView {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// An image that owns its pixels.
struct Image {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    static Image copy_of(const ImageView& view) {
        return Image{{view.rgba.begin(), view.rgba.end()}, view.width, view.height};
    }
};

}  // namespace korvessa
