/*
 * Reads a GInputStream in 16 KiB chunks, appending each chunk, until a read returns zero.
 */
#include "shell/gtk/input_stream.hpp"

#include <array>

namespace kvshell::gtk {

Result<std::string> read_to_end(GInputStream* stream) {
    std::string bytes;
    std::array<char, 16384> chunk{};
    while (true) {
        GError* error = nullptr;
        const gssize read = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, &error);
        // A negative count without a GError still fails, with a fixed message instead of GLib's.
        if (read < 0) {
            std::string message = error != nullptr ? error->message : "the stream could not be read";
            g_clear_error(&error);
            return fail(std::move(message));
        }
        if (read == 0) {
            return bytes;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(read));
    }
}

}  // namespace kvshell::gtk
