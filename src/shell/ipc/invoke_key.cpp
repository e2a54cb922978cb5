#include "shell/ipc/invoke_key.hpp"

#include <array>
#include <cstdint>

#include <sodium.h>

#include "shell/process_exit.hpp"
#include "support/z85.hpp"

namespace kvshell {

namespace {

constexpr std::size_t invoke_key_bytes = 16;

}  // namespace

std::string make_invoke_key() {
    // Without a working random source there is no safe key: page commands could be forged.
    if (sodium_init() < 0) {
        fail_fatally("the system's random source is not available for the invoke key");
    }
    std::array<std::uint8_t, invoke_key_bytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    auto key = korvessa::z85_encode(bytes);
    if (!key) {
        fail_fatally(key.error());
    }
    return std::move(*key);
}

bool invoke_keys_match(std::string_view given, std::string_view expected) {
    return given.size() == expected.size() && sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace kvshell
