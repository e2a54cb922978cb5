#include "shell/updater/zip_extract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/child_process.hpp"
#include "harness/outcome.hpp"
#include "harness/zip_archive.hpp"

namespace kvshell {
namespace {

namespace fs = std::filesystem;
using korvessa::testing::error_of;
using korvessa::testing::make_zip;
using korvessa::testing::TemporaryFolder;
using korvessa::testing::ZipEntry;

std::vector<ZipEntry> numbered_entries(int count) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < count; ++i) {
        entries.push_back({"f" + std::to_string(i) + ".txt", "x"});
    }
    return entries;
}

std::vector<std::string> written(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::ranges::sort(names);
    return names;
}

struct BoundCase {
    std::string name;
    std::vector<ZipEntry> entries;
    ZipLimits limits;
    std::string error;  // empty: extracted
};

void PrintTo(const BoundCase& test, std::ostream* out) {
    *out << test.name;
}

class ZipBounds : public ::testing::TestWithParam<BoundCase> {};

// Refused from the central directory, before anything is written.
TEST_P(ZipBounds, RefusesWhatGoesBeyondTheLimitsBeforeWriting) {
    const auto& test = GetParam();
    const TemporaryFolder folder("korvessa-zip-bounds-");
    const auto result = extract_zip(make_zip(test.entries), folder.path(), test.limits);
    if (test.error.empty()) {
        EXPECT_EQ(error_of(result), std::nullopt);
        EXPECT_EQ(written(folder.path()).size(), test.entries.size());
    } else {
        EXPECT_EQ(error_of(result), test.error);
        EXPECT_TRUE(written(folder.path()).empty());
    }
}

const std::string ten_bytes(10, 't');
const std::string six_hundred(600, 's');

INSTANTIATE_TEST_SUITE_P(
    Limits, ZipBounds,
    ::testing::Values(
        BoundCase{"too_many_entries",
                  numbered_entries(4097),
                  {},
                  "unsupported Zip archive: 4097 entries, more than the limit of 4096"},
        BoundCase{"entries_at_the_limit", numbered_entries(3), {.entries = 3}, ""},
        BoundCase{"one_entry_too_many",
                  numbered_entries(4),
                  {.entries = 3},
                  "unsupported Zip archive: 4 entries, more than the limit of 3"},
        BoundCase{"total_at_the_limit",
                  {{"a.txt", six_hundred}, {"b.txt", six_hundred}},
                  {.unpacked_bytes = 1200},
                  ""},
        BoundCase{"total_too_large",
                  {{"a.txt", six_hundred}, {"b.txt", six_hundred}},
                  {.unpacked_bytes = 1199},
                  "unsupported Zip archive: its entries unpack to more than the limit of 1199 bytes"},
        // Small on the wire, 4 GiB by its directory: refused by the payload limit itself.
        BoundCase{"declared_beyond_the_payload_limit",
                  {{"setup.msi", ten_bytes, false, false, 0xFFFFFFFE}},
                  {},
                  "unsupported Zip archive: its entries unpack to more than the limit of 1073741824 bytes"}),
    [](const auto& case_info) { return case_info.param.name; });

// A central directory that states a small size for an entry that inflates to
// far more: libzip hands over every inflated byte, so the copy counts them
// itself. A file size limit equal to the bound kills the extraction at the
// first byte beyond it, so passing shows that no such byte was ever written.
TEST(ZipCopy, StopsAtTheLimitWhenAnEntryIsLargerThanDeclared) {
    constexpr std::size_t limit = 64 * 1024;
    const auto archive =
        make_zip({{"readme.txt", "read me"}, {"setup.msi", std::string(4 * limit, 'm'), false, false, 10}});
    const TemporaryFolder folder("korvessa-zip-copy-");
    const auto outcome = korvessa::testing::run_with_file_size_limit(limit, true, [&] {
        return error_of(extract_zip(archive, folder.path(), {.unpacked_bytes = limit})).value_or("extracted");
    });
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.text,
              "unsupported Zip archive: its entries unpack to more than the limit of 65536 bytes");
    EXPECT_TRUE(written(folder.path()).empty());
}

}  // namespace
}  // namespace kvshell
