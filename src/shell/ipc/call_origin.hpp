// Whether a call comes from one of the shell's own local origins.
#pragma once

#include <string>
#include <string_view>

#include "shell/status.hpp"

namespace kvshell {

enum class OriginKind { local, remote };

struct CallOrigin {
    OriginKind kind = OriginKind::remote;
    // Scheme, host and a port other than the default ("https://h:8443").
    std::string origin;
};

// Local: exactly kvshell://localhost and ipc://localhost, the origins the shell
// serves itself; every other origin is remote, http(s) on a *.localhost host and
// a URL without a host included. A text that is no URL fails with
// "invalid IPC request URL".
Result<CallOrigin> classify_origin(std::string_view url);

}  // namespace kvshell
