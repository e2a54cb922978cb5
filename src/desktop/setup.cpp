#include "desktop/setup.hpp"

namespace korvessa {

kvshell::Status setup_app(kvshell::App& /*app*/) { return {}; }

}  // namespace korvessa
