// The parts of an HTTP message that the shell's rooms share: headers as a
// message carries them, headers looked up by name, and one answer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvshell {

// In the message's order, repeats and all.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first header of that name (names compare without regard to ASCII case).
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

// Header names are kept as they came; lookups ignore ASCII letter case.
struct HeaderNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using HeaderMap = std::map<std::string, std::string, HeaderNameLess>;

// What a scheme of the shell answers one request with.
struct HttpAnswer {
    int status = 200;
    HeaderList headers;
    std::string body;
};

}  // namespace kvshell
