// What kind of installer payload a download is, from its first bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/status.hpp"

namespace kvshell {

enum class PayloadKind : std::uint8_t { zip, nsis, msi };

inline constexpr std::string_view invalid_payload_error = "invalid updater binary format";

// ZIP (local, empty or spanned signatures), MZ (an executable, run as an NSIS
// installer) or the compound-file signature of an MSI package; anything else
// fails with "invalid updater binary format".
Result<PayloadKind> payload_kind(std::string_view payload);

}  // namespace kvshell
