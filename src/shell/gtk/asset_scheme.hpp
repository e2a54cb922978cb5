// The local asset origin on WebKit: the custom URI scheme "kvshell", answered
// from the embedded asset table. It is a local scheme: only its own pages (and
// the shell itself) can open, frame or fetch its addresses.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "context/asset_table.hpp"
#include "shell/gtk/event_loop.hpp"
#include "shell/tasks/job.hpp"

namespace kvshell::gtk {

struct AssetSchemeServer {
    std::shared_ptr<const korvessa::AssetTable> assets;
    // Queues a job on the shell's task runtime.
    std::function<void(Job)> spawn;
    std::shared_ptr<EventLoop> loop;
};

// Each request is read and decoded on the task runtime and answered on the
// loop: 200 with the plain bytes, or 404 when not even "index.html" is stored.
void register_asset_scheme(WebKitWebContext* context, AssetSchemeServer server);

}  // namespace kvshell::gtk
