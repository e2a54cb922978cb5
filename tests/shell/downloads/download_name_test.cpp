/*
 * Table tests of safe_download_name, which reduces a suggested name to a safe single file name
 * within a byte limit, and of numbered_download_name.
 */
#include "shell/downloads/download_name.hpp"

#include <string>

#include <gtest/gtest.h>

namespace kvshell {
namespace {

struct NameCase {
    const char* name;
    std::string suggested;
    std::string expected;
};

TEST(SafeDownloadName, KeepsOnlyASafeLastPathPart) {
    // 300 ASCII bytes, so the stem has to be cut. The expected results are 200 bytes long: 196
    // stem bytes plus ".txt", or "a." plus 198 bytes.
    const std::string long_stem(300, 'a');
    std::string chinese;
    for (int i = 0; i < 100; ++i) {
        // Each character is 3 bytes in UTF-8, so 100 of them make 300 bytes. 195 bytes is 65 whole
        // characters; with ".txt" that makes 199 bytes, because keeping 196 would split a
        // character.
        chinese += "报";
    }
    const NameCase cases[] = {
        {"plain", "report.txt", "report.txt"},
        {"Chinese", "报告.pdf", "报告.pdf"},
        {"parent folders and a hidden name", "../../.bashrc", "bashrc"},
        {"absolute path", "/etc/passwd", "passwd"},
        {"backslashes", "..\\..\\evil.exe", "evil.exe"},
        {"ends in a separator", "folder/", std::string(fallback_download_name)},
        {"control characters", "a\x01\x1b[31mb\x7f.txt", "a[31mb.txt"},
        {"line break", "first\nsecond.txt", "firstsecond.txt"},
        {"C1 control", "a\xc2\x85z.txt", "az.txt"},
        {"direction override", "invoice\xe2\x80\xaetxt.exe", "invoicetxt.exe"},
        {"ill-formed UTF-8", "a\xff.txt", "a\xef\xbf\xbd.txt"},
        {"empty", "", std::string(fallback_download_name)},
        {"dot", ".", std::string(fallback_download_name)},
        {"dots only", "...", std::string(fallback_download_name)},
        {"parent", "..", std::string(fallback_download_name)},
        {"blanks only", "   ", std::string(fallback_download_name)},
        {"controls only", "\x01\x02", std::string(fallback_download_name)},
        {"leading blanks and dots", " . .profile", "profile"},
        {"trailing blanks", "name.txt  ", "name.txt"},
        {"long name keeps its extension", long_stem + ".txt", std::string(196, 'a') + ".txt"},
        {"long name with a long extension", "a." + long_stem, "a." + std::string(198, 'a')},
        {"long name is cut at a character", chinese + ".txt", chinese.substr(0, 195) + ".txt"},
    };
    for (const auto& c : cases) {
        const auto safe = safe_download_name(c.suggested);
        EXPECT_EQ(safe, c.expected) << c.name;
        // Every result, fallback names included, must fit the limit.
        EXPECT_LE(safe.size(), max_download_name_bytes) << c.name;
    }
}

TEST(NumberedDownloadName, PutsTheNumberBeforeTheExtension) {
    // The number goes before the last dot. A name whose only dot is its first character has no
    // extension, so ".hidden" becomes ".hidden (2)".
    const NameCase cases[] = {
        {"extension", "report.txt", "report (2).txt"},
        {"two dots", "archive.tar.gz", "archive.tar (2).gz"},
        {"no extension", "README", "README (2)"},
        {"leading dot", ".hidden", ".hidden (2)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numbered_download_name(c.suggested, 2), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kvshell
