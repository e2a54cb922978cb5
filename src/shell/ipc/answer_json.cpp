/*
 * Turns a value into compact answer text: binary values become number arrays such as [1,255], and
 * everything else is dumped ASCII-only.
 */
#include "shell/ipc/answer_json.hpp"

namespace kvshell {

std::string answer_json(const nlohmann::json& value) {
    if (value.is_binary()) {
        return nlohmann::json(std::vector<int>(value.get_binary().begin(), value.get_binary().end())).dump();
    }
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace kvshell
