// Reading a GInputStream to its end.
#pragma once

#include <gio/gio.h>

#include <string>

#include "shell/status.hpp"

namespace kvshell::gtk {

// Every byte up to the end of `stream`, which is read on the calling thread.
// A read that fails, even after some bytes came, fails with GLib's message:
// what came before it is not the whole.
Result<std::string> read_to_end(GInputStream* stream);

}  // namespace kvshell::gtk
