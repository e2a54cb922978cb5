#include "shell/process.hpp"

#include <array>
#include <fstream>
#include <system_error>

namespace kvshell {

Result<std::filesystem::path> current_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return fail(error.message());
    }
    return path;
}

std::vector<std::string> process_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // Read in blocks: g++ 12 at -O2 warns of a null dereference inside istreambuf_iterator.
    std::string raw;
    std::array<char, 4096> block{};
    while (in.read(block.data(), block.size()) || in.gcount() > 0) {
        raw.append(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    std::vector<std::string> args;
    std::string current;
    for (char c : raw) {
        if (c == '\0') {
            args.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) {
        args.push_back(std::move(current));
    }
    return args;
}

}  // namespace kvshell
