#include "program_support/program_support.hpp"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "context/asset_table.hpp"
#include "support/log.hpp"

namespace korvessa::testing {

std::optional<AppContext> start_test_program() {
    (void)log::install_logger_from_environment();
    auto context = build_app_context(build_asset_table());
    if (!context) {
        std::fputs(fmt::format("the test program could not build its context: {}\n", context.error()).c_str(),
                   stderr);
        return std::nullopt;
    }
    return std::move(*context);
}

}  // namespace korvessa::testing
