// The shell reads the environment through the program's one reader.
#pragma once

#include "support/environment.hpp"

namespace kvshell {

using korvessa::EnvironmentLookup;
using korvessa::process_environment;

}  // namespace kvshell
