// A new file written from memory, with the operating system's message on failure.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string_view>

#include "shell/status.hpp"

namespace kvshell {

class OutputFile {
public:
    // Creates (or empties) the file; never follows a symbolic link in its place.
    static Result<OutputFile> create(const std::filesystem::path& path, mode_t mode);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Writes all of `bytes`, retrying short writes.
    Status write(std::string_view bytes);
    // Closes the file, reporting a failure to flush it.
    Status close();

private:
    explicit OutputFile(int fd) : fd_(fd) {}

    int fd_ = -1;
};

// Writes the whole file in one go.
Status write_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

}  // namespace kvshell
