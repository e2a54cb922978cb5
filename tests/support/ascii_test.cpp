#include "support/ascii.hpp"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "harness/child_process.hpp"
#include "support/control_escape.hpp"

namespace korvessa {
namespace {

TEST(AsciiTrim, DropsOnlyTheNamedBlanksAtEitherEnd) {
    const struct {
        std::string_view text;
        std::string_view blanks;
        std::string_view trimmed;
    } cases[] = {
        {"", ascii_whitespace, ""},
        {" \t\n\v\f\r", ascii_whitespace, ""},
        {"\r\n level = warn \t", ascii_whitespace, "level = warn"},
        {"a", ascii_whitespace, "a"},
        // Non-breaking space and other UTF-8 are no ASCII blanks.
        {"\u00a0x\u00a0", ascii_whitespace, "\u00a0x\u00a0"},
        {" \ttext/html\t ", " \t", "text/html"},
        {"\rtext/html\n", " \t", "\rtext/html\n"},
        {"  ", " \t", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii_trim(c.text, c.blanks), c.trimmed) << escape_control_characters(c.text);
    }
}

// The process's locale set to Turkish, built with localedef into a private
// folder (LOCPATH), for the object's lifetime; the earlier locale comes back.
class TurkishLocale {
public:
    TurkishLocale() : folder_("turkish-locale") {
        const auto made = testing::run_command(
            {"localedef", "-i", "tr_TR", "-f", "UTF-8", (folder_.path() / name).string()},
            {"PATH=" + testing::inherited_path()});
        if (made.exit_code != 0) {
            throw std::runtime_error("localedef could not build " + std::string(name));
        }
        if (const char* path = std::getenv("LOCPATH")) {
            saved_path_ = path;
        }
        saved_locale_ = std::setlocale(LC_ALL, nullptr);
        ::setenv("LOCPATH", folder_.path().c_str(), 1);
        set_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~TurkishLocale() {
        std::setlocale(LC_ALL, saved_locale_.c_str());
        if (saved_path_) {
            ::setenv("LOCPATH", saved_path_->c_str(), 1);
        } else {
            ::unsetenv("LOCPATH");
        }
    }
    TurkishLocale(const TurkishLocale&) = delete;
    TurkishLocale& operator=(const TurkishLocale&) = delete;

    bool set() const { return set_; }

private:
    static constexpr const char* name = "tr_TR.UTF-8";
    testing::TemporaryFolder folder_;
    std::string saved_locale_;
    std::optional<std::string> saved_path_;
    bool set_ = false;
};

bool localedef_present() {
    try {
        return testing::run_command({"localedef", "--help"}, {"PATH=" + testing::inherited_path()})
                   .exit_code == 0;
    } catch (const std::runtime_error&) {
        return false;  // not in PATH
    }
}

// GTK sets the locale from the environment at start-up; under a Turkish one
// the C library lower-cases 'I' to a dotless i that one byte cannot hold, and
// upper-cases 'i' to a dotted capital, so it leaves both as they are.
TEST(AsciiCase, FoldsOnlyAsciiLettersWhateverTheLocale) {
    if (!localedef_present()) {
        GTEST_SKIP() << "localedef is not installed: no Turkish locale can be built";
    }
    const TurkishLocale turkish;
    ASSERT_TRUE(turkish.set()) << "the Turkish locale could not be set";
    // Through a volatile: the compiler would otherwise fold the comparison as the "C" locale has it.
    const volatile int folded = std::tolower('I');
    ASSERT_EQ(folded, 'I') << "the C library does not fold 'I' the Turkish way";

    const struct {
        std::string_view text;
        std::string_view lower;
        std::string_view upper;
    } cases[] = {
        {"APPLICATION/JSON", "application/json", "APPLICATION/JSON"},
        {"If-Modified-Since", "if-modified-since", "IF-MODIFIED-SINCE"},
        {"windows-i686", "windows-i686", "WINDOWS-I686"},
        // Bytes outside ASCII, UTF-8 letters included, stay as they are.
        {"İı\xdd\xfd@[`{", "İı\xdd\xfd@[`{", "İı\xdd\xfd@[`{"},
    };
    for (const auto& [text, lower, upper] : cases) {
        EXPECT_EQ(ascii_lower(text), lower) << text;
        EXPECT_EQ(ascii_upper(text), upper) << text;
        EXPECT_TRUE(equal_ignoring_ascii_case(lower, upper)) << text;
        EXPECT_FALSE(less_ignoring_ascii_case(lower, upper) || less_ignoring_ascii_case(upper, lower))
            << text;
    }
    EXPECT_FALSE(equal_ignoring_ascii_case("İ", "i"));
    EXPECT_TRUE(less_ignoring_ascii_case("accept", "CONTENT-TYPE"));
    EXPECT_TRUE(less_ignoring_ascii_case("Z", "\xc4\xb0"));  // byte order above ASCII

    const struct {
        char c;
        bool alpha, digit;
    } classes[] = {
        {'I', true, false},     {'i', true, false},     {'F', true, false},
        {'g', true, false},     {'7', false, true},     {'\v', false, false},
        {'\xdd', false, false}, {'\xa0', false, false}, {'_', false, false},
    };
    for (const auto& [c, alpha, digit] : classes) {
        SCOPED_TRACE(escape_control_characters(std::string_view(&c, 1)));
        EXPECT_EQ(is_ascii_alpha(c), alpha);
        EXPECT_EQ(is_ascii_digit(c), digit);
        EXPECT_EQ(is_ascii_alnum(c), alpha || digit);
    }
}

}  // namespace
}  // namespace korvessa
