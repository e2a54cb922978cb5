#include "desktop/page_hook_watcher.hpp"

#include <string>
#include <utility>

#include "desktop/page_scripts.hpp"

namespace korvessa {

void run_watcher_cycle(kvshell::Window& window) {
    // The probe's value never comes back; only its acceptance tells that the
    // shell still takes requests for this window.
    if (!window.eval(std::string(HOOK_PROBE_SCRIPT))) {
        return;
    }
    (void)window.eval(std::string(HOOK_REINJECT_SCRIPT));
}

void page_hook_watcher(kvshell::Window window, WatcherPacing pacing) {
    while (true) {
        pause_for(pacing.sleep, pacing.period);
        run_watcher_cycle(window);
    }
}

}  // namespace korvessa
