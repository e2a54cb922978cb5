#include "shell/updater/zip_extract.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "shell/updater/output_file.hpp"
#include "support/ascii.hpp"
#include "support/control_escape.hpp"
#include "support/filesystem.hpp"

namespace kvshell {
namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
struct SourceFreer {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;
using Source = std::unique_ptr<zip_source_t, SourceFreer>;

std::unexpected<std::string> invalid(std::string_view detail) {
    return fail(fmt::format("invalid Zip archive: {}", detail));
}
std::unexpected<std::string> unsupported(std::string_view detail) {
    return fail(fmt::format("unsupported Zip archive: {}", detail));
}

// libzip's faults split into those of the archive and those of features it lacks.
std::unexpected<std::string> archive_fault(zip_error_t* error) {
    const std::string text = zip_error_strerror(error);
    switch (zip_error_code_zip(error)) {
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_MULTIDISK:
        case ZIP_ER_OPNOTSUPP:
            return unsupported(text);
        default:
            return invalid(text);
    }
}

Result<Archive> open_archive(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The payload stays where it is: the source reads it in place.
    Source source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
    if (!source) {
        auto failure = archive_fault(&error);
        zip_error_fini(&error);
        return failure;
    }
    Archive archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        auto failure = archive_fault(&error);
        zip_error_fini(&error);
        return failure;
    }
    static_cast<void>(source.release());  // the archive owns it now
    zip_error_fini(&error);
    return archive;
}

bool is_symbolic_link(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return false;
    }
    return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

// An entry name for a message, its control characters made visible.
std::string shown(std::string_view name) {
    return korvessa::escape_control_characters(name);
}

// Besides the separators, the characters a Windows file name cannot hold.
bool holds_character_windows_refuses(std::string_view name) {
    constexpr std::string_view refused = "<>:\"|?*";
    return std::ranges::any_of(name, [&](char c) {
        return static_cast<unsigned char>(c) < 0x20 || refused.find(c) != std::string_view::npos;
    });
}

// The name's "/"-separated components without the empty and "." ones.
std::vector<std::string> name_components(std::string_view name) {
    std::vector<std::string> components;
    while (!name.empty()) {
        const auto end = std::min(name.find('/'), name.size());
        if (const auto component = name.substr(0, end); !component.empty() && component != ".") {
            components.emplace_back(component);
        }
        name.remove_prefix(std::min(end + 1, name.size()));
    }
    return components;
}

// The file an entry names in a Windows folder, which does not tell letter cases apart.
std::string windows_file_key(const std::vector<std::string>& components) {
    std::string key;
    for (const auto& component : components) {
        key += korvessa::ascii_lower(component) + "/";
    }
    return key;
}

struct EntryPlan {
    zip_uint64_t index;
    std::string name;
    std::vector<std::string> components;
    bool directory;
};

// What stops an entry from being written: a name that leads out of the folder
// or that Windows would read otherwise, or a kind of entry this reader refuses.
Status check_entry(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat) {
    const std::string_view name = stat.name;
    if (!is_enclosed_entry_name(name)) {
        return invalid(fmt::format("entry `{}` leads outside the extraction folder", shown(name)));
    }
    if (name.find('\\') != std::string_view::npos) {
        return invalid(fmt::format("entry `{}` holds a backslash, which Windows reads as a folder separator",
                                   shown(name)));
    }
    if (holds_character_windows_refuses(name)) {
        return invalid(
            fmt::format("entry `{}` holds a character that a Windows file name cannot hold", shown(name)));
    }
    if (is_symbolic_link(archive, index)) {
        return unsupported(fmt::format("entry `{}` is a symbolic link", shown(name)));
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
        return unsupported(fmt::format("entry `{}` is encrypted", shown(name)));
    }
    return {};
}

std::unexpected<std::string> too_many_entries(std::uint64_t count, std::uint64_t limit) {
    return unsupported(fmt::format("{} entries, more than the limit of {}", count, limit));
}
std::unexpected<std::string> too_large(std::uint64_t limit) {
    return unsupported(fmt::format("its entries unpack to more than the limit of {} bytes", limit));
}

// What is still to be written, counted down by what the central directory
// declares and again by the bytes actually copied, which a lying directory
// may not match.
class ByteBudget {
public:
    explicit ByteBudget(std::uint64_t limit) : limit_(limit), left_(limit) {}
    Status take(std::uint64_t bytes) {
        if (bytes > left_) {
            return too_large(limit_);
        }
        left_ -= bytes;
        return {};
    }

private:
    std::uint64_t limit_;
    std::uint64_t left_;
};

Result<std::vector<EntryPlan>> plan_entries(zip_t* archive, const ZipLimits& limits) {
    const auto count = zip_get_num_entries(archive, 0);
    if (count > 0 && static_cast<std::uint64_t>(count) > limits.entries) {
        return too_many_entries(static_cast<std::uint64_t>(count), limits.entries);
    }
    ByteBudget declared(limits.unpacked_bytes);
    std::vector<EntryPlan> plan;
    std::map<std::string, std::string> names_by_file;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
            return archive_fault(zip_get_error(archive));
        }
        if (auto checked = check_entry(archive, index, stat); !checked) {
            return fail(checked.error());
        }
        if (auto taken = declared.take((stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0); !taken) {
            return fail(taken.error());
        }
        const std::string name = stat.name;
        auto components = name_components(name);
        // One file named twice would be written twice, the later copy winning.
        if (const auto [earlier, added] = names_by_file.try_emplace(windows_file_key(components), name);
            !added) {
            return invalid(
                fmt::format("entries `{}` and `{}` name the same file", shown(earlier->second), shown(name)));
        }
        plan.push_back({index, name, std::move(components), name.ends_with('/')});
    }
    return plan;
}

Status copy_entry(zip_t* archive, const EntryPlan& entry, const std::filesystem::path& target,
                  ByteBudget& budget) {
    Entry source(zip_fopen_index(archive, entry.index, 0));
    if (!source) {
        return archive_fault(zip_get_error(archive));
    }
    auto file = OutputFile::create(target, 0600);
    if (!file) {
        return fail(file.error());
    }
    std::array<char, 64 * 1024> block{};
    while (true) {
        const auto read = zip_fread(source.get(), block.data(), block.size());
        if (read < 0) {
            return archive_fault(zip_file_get_error(source.get()));
        }
        if (read == 0) {
            // Renamed into place only now: a kill during the copy leaves no part under the entry's name.
            return file->commit();
        }
        // Checked before the block is written: the disk never holds more than the limit.
        if (auto taken = budget.take(static_cast<std::uint64_t>(read)); !taken) {
            return taken;
        }
        if (auto written = file->write({block.data(), static_cast<std::size_t>(read)}); !written) {
            return written;
        }
    }
}

Status extract_entry(zip_t* archive, const EntryPlan& entry, const std::filesystem::path& folder,
                     ByteBudget& budget) {
    auto target = folder;
    for (const auto& component : entry.components) {
        target /= component;
    }
    std::error_code error;
    std::filesystem::create_directories(entry.directory ? target : target.parent_path(), error);
    if (error) {
        return fail(error.message());
    }
    if (entry.directory) {
        return {};
    }
    return copy_entry(archive, entry, target, budget);
}

// The paths directly in `folder` that the extraction is to create.
std::set<std::filesystem::path> new_top_level_entries(const std::vector<EntryPlan>& plan,
                                                      const std::filesystem::path& folder) {
    std::set<std::filesystem::path> added;
    for (const auto& entry : plan) {
        if (entry.components.empty()) {
            continue;
        }
        auto path = folder / entry.components.front();
        if (!korvessa::something_exists_at(path)) {
            added.insert(std::move(path));
        }
    }
    return added;
}

}  // namespace

bool is_enclosed_entry_name(std::string_view name) {
    if (name.empty() || name.starts_with('/') || name.starts_with('\\')) {
        return false;
    }
    if (name.size() >= 2 && name[1] == ':' && korvessa::is_ascii_alpha(name[0])) {
        return false;  // a drive letter
    }
    while (true) {
        const auto end = name.find_first_of("/\\");
        if (name.substr(0, end) == "..") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        name.remove_prefix(end + 1);
    }
}

Status extract_zip(std::string_view archive_bytes, const std::filesystem::path& folder,
                   const ZipLimits& limits) {
    auto archive = open_archive(archive_bytes);
    if (!archive) {
        return fail(archive.error());
    }
    const auto plan = plan_entries(archive->get(), limits);
    if (!plan) {
        return fail(plan.error());
    }
    const auto added = new_top_level_entries(*plan, folder);
    ByteBudget copied(limits.unpacked_bytes);
    for (const auto& entry : *plan) {
        if (auto extracted = extract_entry(archive->get(), entry, folder, copied); !extracted) {
            // A damaged entry shows only while it is copied: a refused archive leaves nothing behind.
            for (const auto& path : added) {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
            return extracted;
        }
    }
    return {};
}

}  // namespace kvshell
