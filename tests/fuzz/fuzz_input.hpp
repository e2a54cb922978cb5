// What every fuzz target shares: the input as text, split into fields, and a
// property check whose failure ends the run as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>
#include <vector>

namespace korvessa::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The first `count - 1` fields end at a line break; the last takes the rest,
// line breaks included. Fewer fields come back when the text runs out.
inline std::vector<std::string_view> split_fields(std::string_view text, std::size_t count) {
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < count) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) {
            break;
        }
        fields.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    fields.push_back(text);
    return fields;
}

// A broken property is a finding: say which, then abort so libFuzzer keeps the input.
inline void require(bool holds, const char* property,
                    std::source_location where = std::source_location::current()) {
    if (!holds) {
        std::fprintf(stderr, "property broken at %s:%u: %s\n", where.file_name(),
                     static_cast<unsigned>(where.line()), property);
        std::abort();
    }
}

}  // namespace korvessa::fuzz
