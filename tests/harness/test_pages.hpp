// The files of tests/e2e/pages/, which the end-to-end tests serve or evaluate.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvessa::testing {

// Throws when the file is missing.
std::string read_test_page(const std::string& name);

class TestSite;

// The JSON bodies that pages have posted to `path` of `site`, in arrival order.
std::vector<nlohmann::json> posted_reports(const TestSite& site, const std::string& path = "/report");

}  // namespace korvessa::testing
