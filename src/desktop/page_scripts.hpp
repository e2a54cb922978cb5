// The scripts the program evaluates in the main window's page: the desktop-info
// object, and the link hook that keeps new-window requests in the one window.
#pragma once

#include <string>
#include <string_view>

namespace korvessa {

// Template of the desktop-info script. Its two `{version}` points are filled with
// the program's version unescaped (the first lies inside a single-quoted string);
// `{api_base}` takes the site's origin. Fill it with desktop_info_script().
extern const std::string_view DESKTOP_INFO_SCRIPT;

// Turns every target="_blank" click and window.open call into a navigation of the
// same window. Guarded: does nothing in a document that already has the hook.
extern const std::string_view BLANK_HOOK_SCRIPT;

// One expression: JSON of {url, hooked}. Changes nothing in the page.
extern const std::string_view HOOK_PROBE_SCRIPT;

// Installs the hook again unless it was installed at the current URL.
extern const std::string_view HOOK_REINJECT_SCRIPT;

// The desktop-info script with `version` at both points and the build's site origin.
std::string desktop_info_script(std::string_view version);

}  // namespace korvessa
