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

// Local: the shell's asset or ipc scheme on localhost, or http/https on the
// host kvshell.localhost or ipc.localhost. A text that is no URL fails with
// "invalid IPC request URL".
Result<CallOrigin> classify_origin(std::string_view url);

}  // namespace kvshell
