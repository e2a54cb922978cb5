/*
 * Copies a shell RGBA image into a new GdkPixbuf, and gives an empty pointer when the pixel bytes
 * do not fit the stated size.
 */
#include "shell/gtk/pixbuf.hpp"

namespace kvshell::gtk {

GObjectPtr<GdkPixbuf> pixbuf_from(const korvessa::Image& image) {
    // Four bytes per pixel, multiplied as size_t, so a 100 x 50 image needs exactly 20000 bytes.
    const auto expected_size = static_cast<std::size_t>(image.width) * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.rgba.size() != expected_size) {
        return {};
    }
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                  static_cast<int>(image.height), static_cast<int>(image.width) * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace kvshell::gtk
