// The download answer's Content-Length header value.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "shell/updater/download_answer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korvessa::fuzz::require;
    const auto text = korvessa::fuzz::as_text(data, size);
    const auto length = kvshell::read_content_length(text);

    // Reference reading: one optional leading '+', then nothing but decimal digits, so "-5", " 5",
    // "" and "+" are refused.
    auto digits = text;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    const bool all_digits =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    std::uint64_t value = 0;
    // from_chars into 64 bits flags "18446744073709551616" as out of range, so such a value must
    // be refused too.
    const auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const bool fits = all_digits && fault == std::errc() && end == digits.data() + digits.size();
    require(length.has_value() == fits, "exactly an optional + and decimal digits within 64 bits are read");
    // A read length equals the digits' value, so "+0042" gives 42.
    if (length) {
        require(*length == value, "the length is the number written");
    }
    return 0;
}
