// Whole-file reading and writing for the build-time tools and their tests.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvessa {

std::expected<std::vector<std::uint8_t>, std::string> read_binary_file(const std::filesystem::path& path);

// Replaces the file's content; false when it cannot be written whole.
bool write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace korvessa
