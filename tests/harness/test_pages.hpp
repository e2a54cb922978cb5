// The files of tests/e2e/pages/, which the end-to-end tests serve or evaluate.
#pragma once

#include <string>

namespace korvessa::testing {

// Throws when the file is missing.
std::string read_test_page(const std::string& name);

}  // namespace korvessa::testing
