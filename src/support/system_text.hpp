// The operating system's own words for an errno value.
#pragma once

#include <string>

namespace korvessa {

std::string system_text(int error);

}  // namespace korvessa
