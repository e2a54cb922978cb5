#include "harness/test_pages.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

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

}  // namespace korvessa::testing
