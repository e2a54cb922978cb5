/*
 * Checks choose_proxy, which picks a proxy URL and the NO_PROXY list for a scheme from an
 * environment lookup. Each ProxyCase is one table row run through the same test, labelled by its
 * name. The rows show the per-scheme variable beating ALL_PROXY, neither scheme using the other's
 * variable, HTTP_PROXY ignored once REQUEST_METHOD is set, even to an empty value, upper-case
 * names read before lower-case ones unless empty, NO_PROXY passed on only alongside a proxy, and
 * the scheme's case ignored.
 */
#include "shell/net/http_proxy.hpp"

#include <gtest/gtest.h>

#include "harness/fake_environment.hpp"

#include <map>
#include <ostream>
#include <string>

namespace kvshell {
namespace {

// An empty expected ProxyChoice means a direct connection; otherwise it holds the proxy URL and
// the NO_PROXY text.
struct ProxyCase {
    std::string name;
    korvessa::testing::EnvironmentTable environment;
    std::string scheme;
    ProxyChoice expected;
};

// Names the case in test output.
void PrintTo(const ProxyCase& test, std::ostream* out) {
    *out << test.name;
}

class ProxyChoiceFromEnvironment : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyChoiceFromEnvironment, PicksTheVariableThatApplies) {
    const auto lookup = korvessa::testing::fake_environment(GetParam().environment);
    EXPECT_EQ(choose_proxy(GetParam().scheme, lookup), GetParam().expected);
}

// Three distinct URLs, so each expected value shows which variable won.
const std::string all = "http://all.proxy:1";
const std::string secure = "http://https.proxy:2";
const std::string plain = "http://http.proxy:3";

// The name generator reuses each row's name, so every name must be unique and a valid test
// identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyChoiceFromEnvironment,
    ::testing::Values(
        ProxyCase{"NothingSet", {}, "https", {}},
        ProxyCase{"AllProxyForHttps", {{"ALL_PROXY", all}}, "https", {all, ""}},
        ProxyCase{"AllProxyForHttp", {{"ALL_PROXY", all}}, "http", {all, ""}},
        ProxyCase{
            "HttpsProxyBeatsAllProxy", {{"ALL_PROXY", all}, {"HTTPS_PROXY", secure}}, "https", {secure, ""}},
        ProxyCase{"HttpsProxyNotForHttp", {{"HTTPS_PROXY", secure}}, "http", {}},
        ProxyCase{"HttpProxyNotForHttps", {{"HTTP_PROXY", plain}}, "https", {}},
        ProxyCase{"HttpProxyForHttp", {{"ALL_PROXY", all}, {"HTTP_PROXY", plain}}, "http", {plain, ""}},
        ProxyCase{"HttpProxyIgnoredUnderCgi", {{"HTTP_PROXY", plain}, {"REQUEST_METHOD", "GET"}}, "http", {}},
        ProxyCase{"CgiFallsBackToAllProxy",
                  {{"HTTP_PROXY", plain}, {"ALL_PROXY", all}, {"REQUEST_METHOD", ""}},
                  "http",
                  {all, ""}},
        ProxyCase{"CgiLeavesHttpsAlone",
                  {{"HTTPS_PROXY", secure}, {"REQUEST_METHOD", "GET"}},
                  "https",
                  {secure, ""}},
        ProxyCase{"LowerCaseRead", {{"https_proxy", secure}}, "https", {secure, ""}},
        ProxyCase{"UpperCaseFirst", {{"HTTPS_PROXY", secure}, {"https_proxy", plain}}, "https", {secure, ""}},
        ProxyCase{"EmptyUpperCaseFallsToLowerCase",
                  {{"HTTPS_PROXY", ""}, {"https_proxy", secure}},
                  "https",
                  {secure, ""}},
        ProxyCase{"LowerCaseAllProxy", {{"all_proxy", all}}, "https", {all, ""}},
        ProxyCase{"NoProxyPassedOn",
                  {{"HTTPS_PROXY", secure}, {"NO_PROXY", "a.example,.b.example"}},
                  "https",
                  {secure, "a.example,.b.example"}},
        ProxyCase{"LowerCaseNoProxy", {{"ALL_PROXY", all}, {"no_proxy", "*"}}, "https", {all, "*"}},
        ProxyCase{"NoProxyAloneIsDirect", {{"NO_PROXY", "*"}}, "https", {}},
        ProxyCase{"SchemeCaseIgnored", {{"HTTPS_PROXY", secure}}, "HTTPS", {secure, ""}}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace kvshell
