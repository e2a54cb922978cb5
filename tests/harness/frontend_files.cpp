/*
 * Loads a file from the source tree's frontend folder and writes the test site's origin and host
 * where the build's placeholders stand, as the test build does.
 */
#include "harness/frontend_files.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace korvessa::testing {

std::string built_frontend_file(const std::string& name) {
    std::ifstream in(std::filesystem::path(KORVESSA_SOURCE_DIR) / "frontend" / name, std::ios::binary);
    if (!in) {
        throw std::runtime_error("no frontend file " + name);
    }
    std::ostringstream read;
    read << in.rdbuf();
    std::string text = std::move(read).str();
    const std::array<std::pair<std::string, std::string>, 2> values{{
        {"@KORVESSA_SITE_ORIGIN@", KORVESSA_TEST_ORIGIN},
        {"@KORVESSA_SITE_HOST@", KORVESSA_TEST_HOST},
    }};
    // Every occurrence of each placeholder is replaced, origin placeholders first, then host ones.
    for (const auto& [placeholder, value] : values) {
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
            text.replace(at, placeholder.size(), value);
        }
    }
    return text;
}

}  // namespace korvessa::testing
