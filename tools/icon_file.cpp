/*
 * Splits an .ico file into its directory entries and decodes PNG-coded entries to 8-bit RGBA.
 * parse_ico checks the header, then parse_entry turns each directory record into an IcoImage whose
 * data is a view into the caller's buffer, so that buffer must outlive the results. is_png picks
 * out the entries that decode_png_rgba can take.
 */
#include "icon_file.hpp"

#include <png.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <memory>

#include <fmt/format.h>

namespace korvessa {
namespace {

constexpr std::size_t ico_header_bytes = 6;
constexpr std::size_t ico_entry_bytes = 16;
constexpr std::uint16_t ico_type_icon = 1;
constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Callers must keep at + 1 inside the span; for example, bytes 0x34, 0x12 give 0x1234.
std::uint16_t u16_le(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t u32_le(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// An ICO directory stores 256 as 0 in its one-byte size fields.
std::uint32_t ico_dimension(std::uint8_t stored) {
    return stored == 0 ? 256 : stored;
}

std::expected<IcoImage, std::string> parse_entry(std::span<const std::uint8_t> file, std::size_t index) {
    // The record keeps width at byte 0, height at 1, bit count at 6, data size at 8 and data
    // offset at 12; parse_ico has already checked that the directory fits.
    const std::size_t at = ico_header_bytes + index * ico_entry_bytes;
    const std::uint32_t size = u32_le(file, at + 8);
    const std::uint32_t offset = u32_le(file, at + 12);
    // Tested this way so offset + size cannot overflow: in a 100-byte file, offset 90 with size 20
    // fails because 20 > 10.
    if (offset > file.size() || size > file.size() - offset) {
        return std::unexpected(fmt::format("icon image {} lies outside the file", index));
    }
    return IcoImage{
        .width = ico_dimension(file[at]),
        .height = ico_dimension(file[at + 1]),
        .bits_per_pixel = u16_le(file, at + 6),
        .data = file.subspan(offset, size),
    };
}

}  // namespace

bool IcoImage::is_png() const {
    return data.size() >= png_signature.size() &&
           std::equal(png_signature.begin(), png_signature.end(), data.begin());
}

std::expected<std::vector<IcoImage>, std::string> parse_ico(std::span<const std::uint8_t> file) {
    if (file.size() < ico_header_bytes || u16_le(file, 0) != 0 || u16_le(file, 2) != ico_type_icon) {
        return std::unexpected(std::string("not an icon file"));
    }
    const std::size_t count = u16_le(file, 4);
    // A count of at most 65535 cannot overflow this product, and a count of 0 yields an empty
    // vector.
    if (file.size() < ico_header_bytes + count * ico_entry_bytes) {
        return std::unexpected(std::string("icon directory is truncated"));
    }
    std::vector<IcoImage> images;
    images.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        auto image = parse_entry(file, index);
        if (!image) {
            // The first bad entry fails the whole parse, with no partial list.
            return std::unexpected(image.error());
        }
        images.push_back(*image);
    }
    return images;
}

std::expected<DecodedImage, std::string> decode_png_rgba(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // libpng's simplified reader converts any colour type to 8-bit RGBA; at this
    // depth it leaves alpha straight, which is what the shell expects.
    const auto release = [](png_image* p) { png_image_free(p); };
    // Frees libpng's reader state on every return path, including after a failed read.
    std::unique_ptr<png_image, decltype(release)> guard(&image, release);
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        return std::unexpected(fmt::format("cannot read PNG: {}", image.message));
    }
    // Set after begin_read, which fills format with the file's own layout, and before
    // PNG_IMAGE_SIZE, which sizes the buffer from it at width × height × 4 bytes.
    image.format = PNG_FORMAT_RGBA;
    DecodedImage decoded{.rgba = std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image)),
                         .width = image.width,
                         .height = image.height};
    // Row stride 0 asks for tightly packed rows, top to bottom.
    if (png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr) == 0) {
        return std::unexpected(fmt::format("cannot decode PNG: {}", image.message));
    }
    return decoded;
}

}  // namespace korvessa
