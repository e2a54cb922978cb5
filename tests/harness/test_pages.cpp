/*
 * Reads end-to-end page files from the source tree and collects the JSON bodies that pages posted
 * to the test site.
 */
#include "harness/test_pages.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "harness/test_site.hpp"

namespace korvessa::testing {

std::string read_test_page(const std::string& name) {
    std::ifstream in(std::string(KORVESSA_SOURCE_DIR) + "/tests/e2e/pages/" + name);
    if (!in) {
        throw std::runtime_error("missing test page " + name);
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<nlohmann::json> posted_reports(const TestSite& site, const std::string& path) {
    std::vector<nlohmann::json> found;
    for (const auto& request : site.requests()) {
        // The match is exact, and a request with a query is recorded with it; a body that is not
        // JSON makes parse throw.
        if (request.method == "POST" && request.path == path) {
            found.push_back(nlohmann::json::parse(request.body));
        }
    }
    return found;
}

}  // namespace korvessa::testing
