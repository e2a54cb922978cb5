// Reading the application icon: the images of an .ico file, and decoding a
// PNG-coded image to straight 8-bit RGBA. Shared by the build-time icon tool
// and the tests that check its output.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tool_files.hpp"

namespace korvessa {

// One entry of an ICO directory; `data` points into the file's bytes.
struct IcoImage {
    std::uint32_t width = 0;  // 256 where the directory stores 0
    std::uint32_t height = 0;
    std::uint16_t bits_per_pixel = 0;
    std::span<const std::uint8_t> data;

    bool is_png() const;
};

struct DecodedImage {
    std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The images in directory order. Fails on a truncated file, a wrong header or
// an entry whose bytes lie outside the file.
std::expected<std::vector<IcoImage>, std::string> parse_ico(std::span<const std::uint8_t> file);

std::expected<DecodedImage, std::string> decode_png_rgba(std::span<const std::uint8_t> png);

}  // namespace korvessa
