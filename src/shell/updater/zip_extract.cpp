#include "shell/updater/zip_extract.hpp"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "shell/updater/output_file.hpp"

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

struct EntryPlan {
    zip_uint64_t index;
    std::string name;
    bool directory;
};

Result<std::vector<EntryPlan>> plan_entries(zip_t* archive) {
    const auto count = zip_get_num_entries(archive, 0);
    std::vector<EntryPlan> plan;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
            return archive_fault(zip_get_error(archive));
        }
        const std::string name = stat.name;
        if (!is_enclosed_entry_name(name)) {
            return invalid(fmt::format("entry `{}` leads outside the extraction folder", name));
        }
        if (is_symbolic_link(archive, index)) {
            return unsupported(fmt::format("entry `{}` is a symbolic link", name));
        }
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
            return unsupported(fmt::format("entry `{}` is encrypted", name));
        }
        plan.push_back({index, name, name.ends_with('/')});
    }
    return plan;
}

Status copy_entry(zip_t* archive, const EntryPlan& entry, const std::filesystem::path& target) {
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
            return file->close();
        }
        if (auto written = file->write({block.data(), static_cast<std::size_t>(read)}); !written) {
            return written;
        }
    }
}

Status extract_entry(zip_t* archive, const EntryPlan& entry, const std::filesystem::path& folder) {
    const auto target = folder / std::filesystem::path(entry.name).relative_path();
    std::error_code error;
    std::filesystem::create_directories(entry.directory ? target : target.parent_path(), error);
    if (error) {
        return fail(error.message());
    }
    if (entry.directory) {
        return {};
    }
    return copy_entry(archive, entry, target);
}

}  // namespace

bool is_enclosed_entry_name(std::string_view name) {
    if (name.empty() || name.starts_with('/') || name.starts_with('\\')) {
        return false;
    }
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])) != 0) {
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

Status extract_zip(std::string_view archive_bytes, const std::filesystem::path& folder) {
    auto archive = open_archive(archive_bytes);
    if (!archive) {
        return fail(archive.error());
    }
    const auto plan = plan_entries(archive->get());
    if (!plan) {
        return fail(plan.error());
    }
    for (const auto& entry : *plan) {
        if (auto extracted = extract_entry(archive->get(), entry, folder); !extracted) {
            return extracted;
        }
    }
    return {};
}

}  // namespace kvshell
