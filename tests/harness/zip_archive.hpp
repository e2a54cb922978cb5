// ZIP archives made for tests with libzip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvessa::testing {

struct ZipEntry {
    std::string name;
    std::string content;
    bool symbolic_link = false;
    // Stored uncompressed, and its first byte changed after the checksum was
    // taken: the archive opens, and the entry fails its check while it is read.
    bool damaged = false;
    // The uncompressed size that the local header and the central directory
    // state instead of the true one (the checksum stays right), compressed.
    std::optional<std::uint32_t> declared_size;
};

// The archive's bytes, entries in the order given.
std::string make_zip(const std::vector<ZipEntry>& entries);

}  // namespace korvessa::testing
