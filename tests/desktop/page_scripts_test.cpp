/*
 * Tests how desktop_info_script fills its template: the version appears in the version field and
 * in the ready banner, apiBase carries KORVESSA_TEST_ORIGIN, and no "{version}" placeholder or
 * doubled brace is left.
 */
#include "desktop/page_scripts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvessa {
namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Each search resumes after the previous match, so overlapping matches are not counted.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

TEST(DesktopInfoScript, FillsTheVersionAtBothPointsAndTheSiteOrigin) {
    const std::string script = desktop_info_script("4.1.11");

    EXPECT_NE(script.find("version: '4.1.11'"), std::string::npos) << script;
    EXPECT_NE(script.find("☀️ 澜汐云帆桌面版 v4.1.11 已就绪"), std::string::npos) << script;
    EXPECT_NE(script.find(std::string("apiBase: \"") + KORVESSA_TEST_ORIGIN + "\""), std::string::npos)
        << script;
    EXPECT_EQ(script.find("{version}"), std::string::npos);
    EXPECT_EQ(script.find("{{"), std::string::npos);
}

TEST(DesktopInfoScript, InsertsTheVersionWithoutEscaping) {
    // The version is the program's own constant; it is put in as given.
    const std::string script = desktop_info_script("1.0'\"\\");

    // The count of 2 is the two insertion points, with the quote, double quote and backslash kept
    // unchanged.
    EXPECT_EQ(count_of(script, "1.0'\"\\"), 2u) << script;
}

}  // namespace
}  // namespace korvessa
