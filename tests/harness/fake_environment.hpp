// An environment made of a fixed table, for code that reads variables through a lookup.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "support/environment.hpp"

namespace korvessa::testing {

using EnvironmentTable = std::map<std::string, std::string, std::less<>>;

inline EnvironmentLookup fake_environment(EnvironmentTable variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        if (const auto found = variables.find(name); found != variables.end()) {
            return found->second;
        }
        return std::nullopt;
    };
}

}  // namespace korvessa::testing
