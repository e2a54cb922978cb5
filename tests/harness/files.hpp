// Reading the files that a test or its program wrote.
#pragma once

#include <filesystem>
#include <string>

namespace korvessa::testing {

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace korvessa::testing
