#include "shell/updater/update_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>
#include <sodium.h>

namespace kvshell {
namespace {

constexpr std::string_view name_characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t random_length = 6;

// Drawn from the system's random source, without bias.
std::string random_suffix() {
    std::string suffix;
    for (std::size_t i = 0; i < random_length; ++i) {
        suffix += name_characters[randombytes_uniform(static_cast<std::uint32_t>(name_characters.size()))];
    }
    return suffix;
}

}  // namespace

std::filesystem::path user_temporary_folder(const EnvironmentLookup& environment) {
    if (auto folder = environment("TMPDIR"); folder && !folder->empty()) {
        return *folder;
    }
    return "/tmp";
}

Result<std::filesystem::path> create_update_folder(const std::filesystem::path& parent,
                                                   std::string_view package, std::string_view version) {
    if (sodium_init() < 0) {
        return fail("the system's random source is not available");
    }
    const auto prefix = fmt::format("{}-{}-updater-", package, version);
    while (true) {
        auto folder = parent / (prefix + random_suffix());
        if (::mkdir(folder.c_str(), 0700) == 0) {
            return folder;
        }
        if (errno != EEXIST) {
            return fail(std::system_category().message(errno));
        }
    }
}

std::string installer_file_name(std::string_view package, std::string_view version,
                                std::string_view extension) {
    return fmt::format("{}-{}-installer.{}", package, version, extension);
}

}  // namespace kvshell
