/*
 * Whole-file helpers that report failure through return values instead of throwing.
 */
#include "tool_files.hpp"

#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace korvessa {

std::expected<std::vector<std::uint8_t>, std::string> read_binary_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected(fmt::format("cannot open {}", path.string()));
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Reaching end of file is expected here, so only bad() marks a read error.
    if (in.bad()) {
        return std::unexpected(fmt::format("cannot read {}", path.string()));
    }
    return bytes;
}

bool write_text_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes, so the check afterwards also catches a failed flush; if the open failed,
    // the stream is already failed and false comes back.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace korvessa
