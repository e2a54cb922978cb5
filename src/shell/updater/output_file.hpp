// A new file written from memory, with the operating system's message on failure.
// It shows under its own name only once it is whole.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string_view>

#include "shell/status.hpp"

namespace kvshell {

class OutputFile {
public:
    // Opens a fresh temporary file in the folder of `path`, with `mode`; nothing is
    // at `path` until commit(). A symbolic link at `path` is never written through.
    static Result<OutputFile> create(const std::filesystem::path& path, mode_t mode);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Without a commit, the temporary file is removed again.
    ~OutputFile();

    // Writes all of `bytes`, retrying short writes.
    Status write(std::string_view bytes);
    // Flushes the file to the disk, closes it and renames it to `path`, replacing
    // what was there. On failure the temporary file is removed.
    Status commit();

    // Where the bytes go until the commit.
    const std::filesystem::path& temporary_path() const noexcept { return temporary_; }

private:
    OutputFile(int fd, std::filesystem::path temporary, std::filesystem::path path)
        : fd_(fd), temporary_(std::move(temporary)), path_(std::move(path)) {}
    void discard() noexcept;

    int fd_ = -1;
    std::filesystem::path temporary_;  // empty once committed or discarded
    std::filesystem::path path_;
};

// Writes the whole file in one go; on failure nothing is left at `path` or beside it.
Status write_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

}  // namespace kvshell
