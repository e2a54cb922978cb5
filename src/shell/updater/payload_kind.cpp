/*
 * Tells an update payload's kind from its first bytes by testing fixed prefixes in turn: the zip
 * signatures first, then the executable marker, then the MSI one, with the first match winning.
 */
#include "shell/updater/payload_kind.hpp"

#include <array>

namespace kvshell {
namespace {

using namespace std::string_view_literals;

constexpr std::array zip_signatures{"PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08"sv, "PK00PK\x03\x04"sv};
constexpr auto executable_signature = "MZ"sv;
constexpr auto msi_signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv;

}  // namespace

Result<PayloadKind> payload_kind(std::string_view payload) {
    // Payloads under two bytes match nothing and fail at once; a signature longer than the payload
    // simply fails starts_with.
    if (payload.size() >= 2) {
        for (const auto signature : zip_signatures) {
            if (payload.starts_with(signature)) {
                return PayloadKind::zip;
            }
        }
        if (payload.starts_with(executable_signature)) {
            return PayloadKind::nsis;
        }
        if (payload.starts_with(msi_signature)) {
            return PayloadKind::msi;
        }
    }
    return fail(std::string(invalid_payload_error));
}

}  // namespace kvshell
