#include "shell/invoke_key.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sodium.h>

#include "support/z85.hpp"

namespace kvshell {

namespace {

constexpr std::size_t invoke_key_bytes = 16;
constexpr int fatal_exit_code = 101;

[[noreturn]] void fail_fatally(const char* message) {
    std::fputs(message, stderr);
    std::fputs("\n", stderr);
    std::exit(fatal_exit_code);
}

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
        fail_fatally(key.error().c_str());
    }
    return std::move(*key);
}

}  // namespace kvshell
