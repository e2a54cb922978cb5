#include "desktop/page_scripts.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "context/build_settings.hpp"

namespace korvessa {

// A fmt template: braces of the script itself are doubled.
const std::string_view DESKTOP_INFO_SCRIPT = R"js((function () {{
  window.__KORVESSA_DESKTOP__ = {{
    version: '{version}',
    platform: 'kvshell',
    apiBase: {api_base},
    features: {{ tray: true, updater: true, notification: true }}
  }};
  console.log("☀️ 澜汐云帆桌面版 v{version} 已就绪");
}})();
)js";

// Capture phase on the document, so the hook runs before any listener of the
// link or its ancestors, and stopPropagation keeps those from running at all.
// Only the anchor's own target attribute counts, not a <base target>.
const std::string_view BLANK_HOOK_SCRIPT = R"js((function () {
  if (window.__KORVESSA_BLANK_HOOK__) return;
  window.__KORVESSA_BLANK_HOOK__ = true;

  document.addEventListener('click', function (event) {
    var anchor = event.target;
    while (anchor && anchor.tagName !== 'A') anchor = anchor.parentElement;
    if (!anchor) return;
    if (anchor.getAttribute('target') !== '_blank') return;
    event.preventDefault();
    event.stopPropagation();
    var url = anchor.href;
    if (url) {
      console.log('☀️ 桌面版拦截 _blank:', url);
      location.href = url;
    }
  }, true);

  window.open = function (url) {
    if (url) {
      console.log('☀️ 桌面版拦截 window.open:', url);
      location.href = url;
    }
    return null;
  };

  console.log('☀️ 澜汐云帆桌面版 _blank 拦截器已激活 @ ' + location.href);
})();
)js";

const std::string_view HOOK_PROBE_SCRIPT =
    R"js(JSON.stringify({ url: location.href, hooked: !!window.__KORVESSA_BLANK_HOOK__ }))js";

// A URL change inside the same document installs one more listener; window.open
// is replaced once per document only.
const std::string_view HOOK_REINJECT_SCRIPT = R"js((function () {
  if (window.__KORVESSA_LAST_URL__ === location.href && window.__KORVESSA_BLANK_HOOK__) return;
  window.__KORVESSA_LAST_URL__ = location.href;
  window.__KORVESSA_BLANK_HOOK__ = true;

  document.addEventListener('click', function (event) {
    var anchor = event.target;
    while (anchor && anchor.tagName !== 'A') anchor = anchor.parentElement;
    if (!anchor) return;
    if (anchor.getAttribute('target') !== '_blank') return;
    event.preventDefault();
    event.stopPropagation();
    var url = anchor.href;
    if (url) {
      console.log('☀️ 拦截 _blank:', url);
      location.href = url;
    }
  }, true);

  if (!window.__KORVESSA_OPEN_HOOKED__) {
    window.__KORVESSA_OPEN_HOOKED__ = true;
    window.open = function (url) {
      if (url) {
        console.log('☀️ 拦截 open:', url);
        location.href = url;
      }
      return null;
    };
  }

  console.log('☀️ 拦截器已就绪 @ ' + location.href);
})();
)js";

std::string desktop_info_script(std::string_view version) {
    // The origin is a build setting, so it is quoted as a JSON string; the version
    // is the program's own constant and goes in as it is.
    const std::string api_base = nlohmann::json(std::string(build_settings().site_origin)).dump();
    return fmt::format(fmt::runtime(DESKTOP_INFO_SCRIPT), fmt::arg("version", version),
                       fmt::arg("api_base", api_base));
}

}  // namespace korvessa
