#include "updates/dispatch.hpp"

namespace korvessa {

bool dispatch_page_command(kvshell::PageCall& /*call*/) {
    // The program's commands are connected by the page-command work; until then
    // every call is declined and the shell answers "Command … not found".
    return false;
}

}  // namespace korvessa
