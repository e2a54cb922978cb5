// The shell's side of a page call once a transport has read it: the invoke key,
// the origin, the access rule, then the program's dispatcher or the shell's own
// answer. Runs on the event-loop thread, one call at a time.
#pragma once

#include <string>
#include <vector>

#include "context/permission_registry.hpp"
#include "shell/ipc/ipc_call.hpp"
#include "shell/ipc/page_call.hpp"
#include "shell/window.hpp"

namespace kvshell {

enum class CallFate { dropped, taken };

class PageCallRouter {
public:
    // `access` is the shell's access state, which outlives the router.
    PageCallRouter(std::string invoke_key, const korvessa::AccessState& access,
                   std::vector<std::string> plugins, InvokeHandler dispatcher);

    // A call with another invoke key is dropped: nothing runs and `answer` is
    // never called. Every other call is answered exactly once through `answer`,
    // at once or later from any thread.
    CallFate route(IncomingCall call, Window window, ReplyChannel::Sink answer) const;

private:
    std::string invoke_key_;
    const korvessa::AccessState& access_;
    std::vector<std::string> plugins_;
    InvokeHandler dispatcher_;
};

}  // namespace kvshell
