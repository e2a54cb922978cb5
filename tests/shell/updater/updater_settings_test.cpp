/*
 * Feeds read_updater_settings a settings object with one endpoint and a key. Only absolute URLs
 * whose scheme is https, in any letter case, are accepted, and they are kept exactly as written.
 * Other schemes get the secure-protocol message. Text that does not parse as a URL, including one
 * with an embedded NUL, is refused with the parser's reason and the endpoint quoted.
 */
#include "shell/updater/updater_settings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kvshell {
namespace {

using namespace std::string_literals;

TEST(UpdaterSettings, ReadsOnlyAbsoluteHttpsEndpoints) {
    const std::string secure = "The configured updater endpoint must use a secure protocol like `https`.";
    struct Case {
        std::string endpoint;
        std::string error;  // empty: accepted
    };
    for (const auto& [endpoint, error] : std::initializer_list<Case>{
             {"https://updates.example/{{target}}/{{arch}}/{{current_version}}", ""},
             {"HTTPS://updates.example/latest.json", ""},
             {"http://updates.example/latest.json", secure},
             {"kvshell://localhost/latest.json", secure},
             {"/latest.json",
              "invalid updater configuration: endpoint '/latest.json' is not a valid URL: Bad scheme"},
             // Whatever follows a NUL would be cut off and never checked.
             {"https://updates.example/\0@elsewhere"s,
              "invalid updater configuration: endpoint 'https://updates.example/\0@elsewhere' is not a valid "
              "URL: Malformed input to a URL function"s},
         }) {
        const auto settings = read_updater_settings({{"endpoints", {endpoint}}, {"pubkey", "key"}});
        if (error.empty()) {
            ASSERT_TRUE(settings) << endpoint << ": " << settings.error();
            // The stored endpoint is the text as given, so HTTPS in capitals is not lowered here.
            EXPECT_EQ(settings->endpoints, std::vector<std::string>{endpoint});
        } else {
            // When a refusal was expected but settings came back, an empty string is compared, so
            // the mismatch shows without reading an error that is not there.
            EXPECT_EQ(settings ? "" : settings.error(), error) << endpoint;
        }
    }
}

}  // namespace
}  // namespace kvshell
