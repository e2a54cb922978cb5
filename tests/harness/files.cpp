/*
 * Reads whole files as raw bytes; an unreadable file yields an empty string.
 */
#include "harness/files.hpp"

#include <fstream>
#include <sstream>

namespace korvessa::testing {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace korvessa::testing
