#include "desktop/page_injection.hpp"

namespace korvessa {

// Placeholder until the page scripts land.
void inject_page_scripts(kvshell::ShellHandle& /*shell*/) {}

}  // namespace korvessa
