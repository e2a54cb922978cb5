// A downloaded payload: its kind from the first bytes, and, read as a ZIP
// archive, its extraction into an update folder of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_input.hpp"
#include "shell/updater/payload_kind.hpp"
#include "shell/updater/zip_extract.hpp"
#include "support/ascii.hpp"

namespace {

namespace fs = std::filesystem;
using korvessa::fuzz::require;

// A scratch folder for the whole run, holding only the update folder between
// inputs. libFuzzer ends without running exit handlers, so whoever runs the
// target removes it (scripts/fuzz.sh points TMPDIR at a folder of its own).
const fs::path& scratch_root() {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "korvessa-zip-fuzz-XXXXXX").string();
        require(::mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
        return fs::path(pattern);
    }();
    return root;
}

bool is_empty_folder(const fs::path& folder) {
    return fs::is_directory(folder) && fs::is_empty(folder);
}

// Nothing beside the update folder, and no link anywhere that could lead out of it.
void check_nothing_outside(const fs::path& root, const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(root)) {
        require(entry.path() == folder, "nothing appears beside the update folder");
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        require(!entry.is_symlink(), "no symbolic link is made");
        const auto relative = entry.path().lexically_relative(folder);
        require(!relative.empty() && *relative.begin() != "..", "every file stays inside the update folder");
    }
}

// Every name written is one that Windows reads as this system does, and no two
// files have paths that Windows, which does not tell letter cases apart, reads as one.
void check_names_windows_reads_alike(const fs::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto relative = entry.path().lexically_relative(folder).string();
        require(std::ranges::none_of(relative,
                                     [](char c) {
                                         return static_cast<unsigned char>(c) < 0x20 ||
                                                std::string_view("\\<>:\"|?*").find(c) !=
                                                    std::string_view::npos;
                                     }),
                "no written name holds a character that Windows reads otherwise");
        require(!entry.is_regular_file() || files.insert(korvessa::ascii_lower(relative)).second,
                "no two written files' paths differ only in case");
    }
}

void check_kind(std::string_view payload) {
    const auto kind = kvshell::payload_kind(payload);
    if (!kind) {
        require(kind.error() == kvshell::invalid_payload_error, "an unknown payload says so");
        return;
    }
    switch (*kind) {
        case kvshell::PayloadKind::zip:
            require(payload.starts_with("PK"), "a ZIP payload starts with PK");
            break;
        case kvshell::PayloadKind::nsis:
            require(payload.starts_with("MZ"), "an installer starts with MZ");
            break;
        case kvshell::PayloadKind::msi:
            require(payload.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"),
                    "a package starts with its signature");
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto payload = korvessa::fuzz::as_text(data, size);
    check_kind(payload);

    const auto& root = scratch_root();
    const auto folder = root / "update";
    fs::create_directory(folder);
    const auto extracted = kvshell::extract_zip(payload, folder);
    check_nothing_outside(root, folder);
    if (!extracted) {
        require(!extracted.error().empty(), "a failure gives its reason");
        require(is_empty_folder(folder), "a refused archive leaves no file");
    } else {
        check_names_windows_reads_alike(folder);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
