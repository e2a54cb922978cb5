/*
 * Covers updater_request_url, which normalises an endpoint through parse_url and then fills in
 * {{current_version}}, {{target}}, {{arch}} and {{bundle_type}}. It also covers
 * encode_version_for_url, platform_candidates, describe_candidates and the normal form parse_url
 * writes back. Normalising escapes braces in a path but not in a query, so in the path a pattern
 * is matched in both written and escaped form. An unknown pattern stays in whichever form the
 * parser produced. The filled-in URL is parsed again, and either parse's error text is returned
 * unchanged.
 */
#include "shell/updater/updater_url.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "shell/net/url_parser.hpp"

namespace kvshell {
namespace {

// In order: current version, target, arch and bundle type, as the BracesInPath case shows.
const EndpointValues this_build{"4.1.11", "windows", "x86_64", "nsis"};

struct TemplateCase {
    std::string name;
    std::string endpoint;
    EndpointValues values;
    std::string request_url;
};

// Names the case in test output.
void PrintTo(const TemplateCase& test, std::ostream* out) {
    *out << test.name;
}

class UpdaterRequestUrl : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(UpdaterRequestUrl, FillsInTheTemplate) {
    const auto url = updater_request_url(GetParam().endpoint, GetParam().values);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(*url, GetParam().request_url);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterRequestUrl,
    ::testing::Values(
        TemplateCase{"NoPatterns", "https://desktop.korvessa.example/desktop/updates/latest.json", this_build,
                     "https://desktop.korvessa.example/desktop/updates/latest.json"},
        TemplateCase{"BracesInPath",
                     "https://h.example/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}.json",
                     this_build, "https://h.example/windows/x86_64/nsis/4.1.11.json"},
        TemplateCase{
            "BracesInQuery",
            "https://h.example/latest.json?v={{current_version}}&t={{target}}&a={{arch}}&b={{bundle_type}}",
            this_build, "https://h.example/latest.json?v=4.1.11&t=windows&a=x86_64&b=nsis"},
        TemplateCase{"EscapedBracesAsWritten", "https://h.example/%7B%7Btarget%7D%7D?x=%7B%7Barch%7D%7D",
                     this_build, "https://h.example/windows?x=x86_64"},
        TemplateCase{"RepeatedPattern", "https://h.example/{{target}}/{{target}}?t={{target}}", this_build,
                     "https://h.example/windows/windows?t=windows"},
        TemplateCase{"BuildMetadataEncoded",
                     "https://h.example/{{current_version}}?v={{current_version}}",
                     {"1.0.0+abc", "windows", "x86_64", "nsis"},
                     "https://h.example/1.0.0%2Babc?v=1.0.0%2Babc"},
        TemplateCase{"NoInstallerKind",
                     "https://h.example/{{bundle_type}}",
                     {"4.1.11", "windows", "x86_64", "unknown"},
                     "https://h.example/unknown"},
        TemplateCase{"MsiBuild",
                     "https://h.example/?b={{bundle_type}}",
                     {"4.1.11", "windows", "x86_64", "msi"},
                     "https://h.example/?b=msi"},
        TemplateCase{"NormalisedFirst", "HTTPS://H.Example:443/a/../desktop/latest.json", this_build,
                     "https://h.example/desktop/latest.json"},
        TemplateCase{"UnknownPatternKept", "https://h.example/{{os}}?q={{os}}", this_build,
                     "https://h.example/%7B%7Bos%7D%7D?q={{os}}"}),
    [](const auto& test) { return test.param.name; });

// A parse failure of the template itself is reported with parse_url's own, non-empty message.
TEST(UpdaterRequestUrl, FailsWithTheParsersMessage) {
    const auto url = updater_request_url("not a url", this_build);
    ASSERT_FALSE(url.has_value()) << *url;
    EXPECT_EQ(url.error(), parse_url("not a url").error());
    EXPECT_FALSE(url.error().empty());
}

TEST(UpdaterRequestUrl, AFilledInUrlThatDoesNotParseFailsWithTheParsersMessage) {
    // Eight characters with a NUL inside. The explicit length is needed, or the string would end
    // at the NUL.
    const std::string broken_target("win\0dows", 8);
    const auto url =
        updater_request_url("https://h.example/{{target}}", {"4.1.11", broken_target, "x86_64", "nsis"});
    ASSERT_FALSE(url.has_value()) << *url;
    // The template parses, so the error can only come from the second parse once the target has
    // been filled in.
    EXPECT_EQ(url.error(), parse_url("https://h.example/" + broken_target).error());
}

// Only '+' and control bytes are escaped, using upper-case hex: 1.0.0-rc.1+a+b becomes
// 1.0.0-rc.1%2Ba%2Bb, and bytes 01, 1F and 7F become %01, %1F and %7F. Space, slash, '?', '#' and
// '%' pass through.
TEST(EncodeVersionForUrl, EscapesPlusAndControlBytesOnly) {
    struct Case {
        std::string version;
        std::string encoded;
    };
    const Case cases[] = {{"4.1.11", "4.1.11"},
                          {"1.0.0+abc", "1.0.0%2Babc"},
                          {"1.0.0-rc.1+a+b", "1.0.0-rc.1%2Ba%2Bb"},
                          {std::string("1\x01\x1f\x7f", 4), "1%01%1F%7F"},
                          {"a b/?#%", "a b/?#%"}};
    for (const auto& [version, encoded] : cases) {
        EXPECT_EQ(encode_version_for_url(version), encoded);
    }
}

// Keys are target-arch with the installer kind appended first. With no kind, only the plain key
// remains.
TEST(PlatformCandidates, MostSpecificFirstAndOnlyWithAnInstallerKind) {
    EXPECT_EQ(platform_candidates("windows", "x86_64", "nsis"),
              (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    EXPECT_EQ(platform_candidates("windows", "x86_64", "msi"),
              (std::vector<std::string>{"windows-x86_64-msi", "windows-x86_64"}));
    EXPECT_EQ(platform_candidates("windows", "x86_64", std::nullopt),
              (std::vector<std::string>{"windows-x86_64"}));
}

// Each key is in double quotes, joined by a comma and space, inside square brackets.
TEST(PlatformCandidates, DescribedAsAQuotedList) {
    EXPECT_EQ(describe_candidates({"windows-x86_64-nsis", "windows-x86_64"}),
              R"(["windows-x86_64-nsis", "windows-x86_64"])");
    EXPECT_EQ(describe_candidates({"windows-x86_64"}), R"(["windows-x86_64"])");
}

struct NormalCase {
    std::string input;
    std::string text;
    std::string scheme;
    std::string host;
};

// Names the case in test output.
void PrintTo(const NormalCase& test, std::ostream* out) {
    *out << test.input;
}

class UrlParserNormalForm : public ::testing::TestWithParam<NormalCase> {};

// text is the normal form: scheme and host in lower case, and the default port dropped (80 for
// http, 443 for https; 8443 stays). Dot segments are removed, a bare host gets the path '/', and
// other characters are percent-encoded in upper-case hex, while escapes already present keep their
// case. In these cases braces are escaped only in the path and quotes only in the query. A file
// URL has an empty host, and an IPv6 host keeps its brackets.
TEST_P(UrlParserNormalForm, WritesTheUrlBack) {
    const auto parsed = parse_url(GetParam().input);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->text, GetParam().text);
    EXPECT_EQ(parsed->scheme, GetParam().scheme);
    EXPECT_EQ(parsed->host, GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParserNormalForm,
    ::testing::Values(
        NormalCase{"https://Example.COM", "https://example.com/", "https", "example.com"},
        NormalCase{"HTTP://example.com:80/a", "http://example.com/a", "http", "example.com"},
        NormalCase{"https://example.com:8443/a", "https://example.com:8443/a", "https", "example.com"},
        NormalCase{"https://example.com/a/./b/../c", "https://example.com/a/c", "https", "example.com"},
        NormalCase{"https://example.com/{x}?{y}#{z}", "https://example.com/%7Bx%7D?{y}#{z}", "https",
                   "example.com"},
        NormalCase{"https://example.com/a b?c d", "https://example.com/a%20b?c%20d", "https", "example.com"},
        NormalCase{"https://example.com/\xC3\xA9?\xC3\xA9", "https://example.com/%C3%A9?%C3%A9", "https",
                   "example.com"},
        NormalCase{"https://example.com/%7b%20", "https://example.com/%7b%20", "https", "example.com"},
        NormalCase{"https://example.com/q?a='\"", "https://example.com/q?a=%27%22", "https", "example.com"},
        NormalCase{"https://user:pw@example.com/", "https://user:pw@example.com/", "https", "example.com"},
        NormalCase{"https://[::1]:8080/x", "https://[::1]:8080/x", "https", "[::1]"},
        NormalCase{"https://127.71.83.1:47443/desktop/updates/latest.json",
                   "https://127.71.83.1:47443/desktop/updates/latest.json", "https", "127.71.83.1"},
        NormalCase{"ftp://files.example/pub", "ftp://files.example/pub", "ftp", "files.example"},
        NormalCase{"file:///x", "file:///x", "file", ""}));

// Empty input, plain words, a relative path, a space in the host, a non-numeric port and a
// trailing NUL must each give a non-empty message.
TEST(UrlParser, RefusesWhatIsNoAbsoluteUrl) {
    const std::vector<std::string> refused{"",
                                           "not a url",
                                           "/desktop/updates/latest.json",
                                           "https://exa mple.com/",
                                           "https://example.com:port/",
                                           std::string("https://a.example/\0", 19)};
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        const auto parsed = parse_url(text);
        ASSERT_FALSE(parsed.has_value()) << parsed->text;
        EXPECT_FALSE(parsed.error().empty());
    }
}

}  // namespace
}  // namespace kvshell
