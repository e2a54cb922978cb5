// The file name a server or a page suggests for a download.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "shell/downloads/download_name.hpp"
#include "support/utf8.hpp"

namespace {

// Flags bytes below 0x20, DEL and both slash kinds; bytes from 0x80 up pass here, as UTF-8
// validity is checked separately.
bool has_control_or_separator(std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korvessa::fuzz::require;
    const auto name = kvshell::safe_download_name(korvessa::fuzz::as_text(data, size));
    // Even empty or all-invalid input must yield a name that is non-empty and at most the byte
    // limit.
    require(!name.empty() && name.size() <= kvshell::max_download_name_bytes, "a name of bounded length");
    require(korvessa::is_valid_utf8(name), "well-formed UTF-8");
    require(!has_control_or_separator(name), "no control character and no separator");
    require(!name.starts_with('.') && !name.starts_with(' '), "no leading dot or blank");
    // Sanitising an already sanitised name must return it unchanged.
    require(kvshell::safe_download_name(name) == name, "a safe name stays as it is");
    // Adding the number 999 must still fit the 255-byte file name limit and keep the UTF-8 well
    // formed.
    const auto numbered = kvshell::numbered_download_name(name, 999);
    require(numbered.size() <= 255 && korvessa::is_valid_utf8(numbered), "a numbered name fits a file name");
    return 0;
}
