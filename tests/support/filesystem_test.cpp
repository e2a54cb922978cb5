/*
 * Checks that something_exists_at counts any directory entry, a link included whether or not its
 * target exists. It gives false for a missing name and for a path under a regular file.
 */
#include "support/filesystem.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace korvessa {
namespace {

TEST(SomethingExistsAt, CountsASymbolicLinkAsItselfAndAnUnreadablePathAsNothing) {
    // mkdtemp fills in the X's in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/korvessa-exists-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    std::ofstream(root / "file") << "x";
    std::filesystem::create_directory(root / "folder");
    // This link's target is never created, so only the link itself can make it count.
    std::filesystem::create_symlink(root / "missing", root / "dangling");
    std::filesystem::create_symlink(root / "file", root / "link");

    const struct {
        const char* name;
        bool exists;
    } cases[] = {
        {"file", true},
        {"folder", true},
        {"dangling", true},
        {"link", true},
        {"missing", false},
        // A file is no folder: nothing can be under it.
        {"file/x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(something_exists_at(root / c.name), c.exists) << c.name;
    }
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace korvessa
