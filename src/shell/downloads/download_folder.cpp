/*
 * Finds where downloads go and makes sure that folder exists. user_download_folder reads at most
 * 64 KiB of user-dirs.dirs and hands the text to download_folder_in_user_dirs, which scans each
 * line for the download key, unquotes the value with quoted_value and turns it into a normalised
 * path with folder_of_value. Without a usable answer the result is <home>/Downloads.
 */
#include "shell/downloads/download_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "shell/webview_profile.hpp"
#include "support/ascii.hpp"
#include "support/filesystem.hpp"
#include "support/system_text.hpp"

namespace kvshell {
namespace {

using korvessa::system_text;

constexpr std::string_view download_key = "XDG_DOWNLOAD_DIR";
constexpr std::string_view home_word = "$HOME";
// A user-dirs file is a few lines; anything longer is read no further.
constexpr std::size_t max_user_dirs_bytes = 64 * 1024;

// The text between the double quotes, with its backslash escapes undone;
// nothing when the value is not quoted.
std::optional<std::string> quoted_value(std::string_view value) {
    if (value.size() < 2 || value.front() != '"') {
        return std::nullopt;
    }
    std::string text;
    for (std::size_t at = 1; at < value.size(); ++at) {
        const char c = value[at];
        if (c == '"') {
            return text;
        }
        // A backslash keeps the next byte as it is, so an escaped quote does not close the value;
        // a backslash at the very end is kept and the value then ends unclosed, giving nothing.
        if (c == '\\' && at + 1 < value.size()) {
            ++at;
        }
        text.push_back(value[at]);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> folder_of_value(const std::string& value,
                                                     const std::filesystem::path& home) {
    std::filesystem::path folder;
    // Only "$HOME" itself or "$HOME/…" is expanded; "$HOMEX" does not start with '/' and is
    // refused below. For "$HOME/Dl" with home "/home/u", substr gives "/Dl", relative_path gives
    // "Dl", and the folder is "/home/u/Dl".
    if (value == home_word || value.starts_with(std::string(home_word) + "/")) {
        folder = home / std::filesystem::path(value.substr(home_word.size())).relative_path();
    } else if (value.starts_with('/')) {
        folder = value;
    } else {
        return std::nullopt;
    }
    folder = folder.lexically_normal();
    // A trailing slash survives normalising ("/home/u/") and leaves no filename, so the parent
    // path drops it; home gets the same treatment so that both compare equal.
    if (!folder.has_filename()) {
        folder = folder.parent_path();
    }
    auto plain_home = home.lexically_normal();
    if (!plain_home.has_filename()) {
        plain_home = plain_home.parent_path();
    }
    if (folder == plain_home) {
        return std::nullopt;
    }
    return folder;
}

std::optional<std::string> small_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // The buffer is sized to the cap and cut back to what was read, so a longer file is read only
    // in part.
    std::string text(max_user_dirs_bytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::optional<std::filesystem::path> absolute_variable(const EnvironmentLookup& environment,
                                                       std::string_view name) {
    const auto value = environment(name);
    // An empty or relative value is treated as unset.
    if (!value || value->empty() || !std::filesystem::path(*value).is_absolute()) {
        return std::nullopt;
    }
    return std::filesystem::path(*value);
}

}  // namespace

std::optional<std::filesystem::path> download_folder_in_user_dirs(std::string_view text,
                                                                  const std::filesystem::path& home) {
    std::optional<std::filesystem::path> folder;
    std::size_t start = 0;
    while (start < text.size()) {
        // The last line may lack a newline: npos is clamped to the text's end, and start then
        // passes the end to stop the loop.
        const auto end = std::min(text.find('\n', start), text.size());
        const auto line = korvessa::ascii_trim(text.substr(start, end - start));
        start = end + 1;
        if (!line.starts_with(download_key)) {
            continue;
        }
        const auto rest = line.substr(download_key.size());
        const auto equals = rest.find('=');
        // Only blanks may stand between the key and '='; "XDG_DOWNLOAD_DIR2=…" leaves "2" there
        // and is skipped.
        if (equals == std::string_view::npos || !korvessa::ascii_trim(rest.substr(0, equals)).empty()) {
            continue;
        }
        // As in a shell script, the last assignment counts.
        if (const auto value = quoted_value(korvessa::ascii_trim(rest.substr(equals + 1)))) {
            // A later value that names home or is relative resets the folder to nothing, even
            // after an earlier line named one.
            folder = folder_of_value(*value, home);
        }
    }
    return folder;
}

std::optional<std::filesystem::path> user_download_folder(const EnvironmentLookup& environment) {
    const auto home = user_home_folder(environment);
    if (!home) {
        return std::nullopt;
    }
    auto config = absolute_variable(environment, "XDG_CONFIG_HOME").value_or(*home / ".config");
    if (const auto text = small_file_text(config / "user-dirs.dirs")) {
        if (auto folder = download_folder_in_user_dirs(*text, *home)) {
            return folder;
        }
    }
    return *home / "Downloads";
}

Status ensure_download_folder(const std::filesystem::path& folder) {
    for (const auto& path : korvessa::missing_folders(folder)) {
        // EEXIST does not fail here; whatever is already at the path is judged afterwards by
        // is_directory.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            return fail(
                fmt::format("cannot create the download folder {}: {}", folder.string(), system_text(error)));
        }
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return fail(fmt::format("cannot use the download folder {}: {}", folder.string(),
                                system_text(error ? error.value() : ENOTDIR)));
    }
    return {};
}

}  // namespace kvshell
