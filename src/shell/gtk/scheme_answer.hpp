// Ends a request of one of the shell's URI schemes with one answer value.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/net/http_message.hpp"

namespace kvshell::gtk {

// On the loop's thread. The headers go out in their order, repeats and all;
// a Content-Type among them is the response's type as well.
void finish_with_answer(WebKitURISchemeRequest* request, const HttpAnswer& answer);

}  // namespace kvshell::gtk
