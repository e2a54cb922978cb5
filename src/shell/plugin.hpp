// Plug-ins registered with the builder; each reads its own configuration entry
// when the shell initialises it.
#pragma once

#include <string>
#include <vector>

namespace kvshell {

enum class PluginKind { shell, dialog, notification, updater };

struct Plugin {
    PluginKind kind;
    std::string name;  // also its permission-manifest key
};

namespace plugins {
Plugin shell();
Plugin dialog();
Plugin notification();
Plugin updater();
}  // namespace plugins

}  // namespace kvshell
