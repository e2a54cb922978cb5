// The files of frontend/ as the test build embeds them.
#pragma once

#include <string>

namespace korvessa::testing {

// The file with the test site's origin and host written in where the build
// writes them ("@KORVESSA_SITE_ORIGIN@", "@KORVESSA_SITE_HOST@").
std::string built_frontend_file(const std::string& name);

}  // namespace korvessa::testing
