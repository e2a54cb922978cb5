/*
 * Checks make_invoke_key: each key is twenty characters drawn only from the Z85 alphabet, and 64
 * keys made in a row are all distinct.
 */
#include "shell/ipc/invoke_key.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace kvshell::testing {
namespace {

// The 85 characters of the Z85 encoding; find_first_not_of flags any other byte.
constexpr std::string_view z85_characters =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

TEST(InvokeKeyTest, IsTwentyCharactersOfTheZ85Alphabet) {
    const std::string key = kvshell::make_invoke_key();
    ASSERT_EQ(key.size(), 20U);
    EXPECT_EQ(key.find_first_not_of(z85_characters), std::string::npos) << key;
}

TEST(InvokeKeyTest, EveryKeyIsNew) {
    std::set<std::string> keys;
    for (int i = 0; i < 64; ++i) {
        keys.insert(kvshell::make_invoke_key());
    }
    EXPECT_EQ(keys.size(), 64U);
}

}  // namespace
}  // namespace kvshell::testing
