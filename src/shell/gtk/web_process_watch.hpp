// What a window does when the engine's web process for its view ends (killed
// for memory, crashed): the view would stay blank for good otherwise.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace kvshell::gtk {

// For as long as `view` lives: each time its web process ends, logs it and
// loads `url` in the view again, unless that was the third end within a minute,
// which is logged as an error and leaves the view as it is.
void watch_web_process(WebKitWebView* view, std::string window_label, std::string url);

}  // namespace kvshell::gtk
