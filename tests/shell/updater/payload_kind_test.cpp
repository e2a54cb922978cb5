/*
 * Checks that payload_kind names an update payload's kind from its leading bytes alone. Each row
 * pairs an input with the kind it must yield, or with no kind when it must be refused. Inputs too
 * short for any marker, markers one byte short, a lower-case 'mz' and plain JSON text are all
 * refused with one fixed message. A zip marker that follows other leading bytes, as in the PK00PK
 * rows, still counts.
 */
#include "shell/updater/payload_kind.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kvshell {
namespace {

using namespace std::string_literals;

TEST(PayloadKind, DecidesFromTheFirstBytes) {
    // An empty optional marks a row whose input must be refused.
    const std::optional<PayloadKind> invalid;
    for (const auto& [bytes, kind] :
         std::initializer_list<std::pair<std::string, std::optional<PayloadKind>>>{
             {""s, invalid},
             {"M"s, invalid},
             {"P"s, invalid},
             {"PK"s, invalid},
             {"PK\x03"s, invalid},
             {"PK\x03\x04"s, PayloadKind::zip},
             {"PK\x05\x06rest"s, PayloadKind::zip},
             {"PK\x07\x08"s, PayloadKind::zip},
             {"PK00PK\x03\x04"s, PayloadKind::zip},
             {"PK00PK\x03"s, invalid},
             {"MZ"s, PayloadKind::nsis},
             {"MZ\x90\x00"s, PayloadKind::nsis},
             {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s, PayloadKind::msi},
             {"\xD0\xCF\x11\xE0\xA1\xB1\x1A"s, invalid},
             {"\xD0\xCF"s, invalid},
             {"mz"s, invalid},
             {"{\"version\":\"4.2.0\"}"s, invalid},
         }) {
        const auto decided = payload_kind(bytes);
        if (kind) {
            // ASSERT ends the row's checks before the dereference below when no kind came back,
            // and the message prints the input with its escapes visible.
            ASSERT_TRUE(decided.has_value()) << testing::PrintToString(bytes);
            EXPECT_EQ(*decided, *kind) << testing::PrintToString(bytes);
        } else {
            ASSERT_FALSE(decided.has_value()) << testing::PrintToString(bytes);
            EXPECT_EQ(decided.error(), "invalid updater binary format");
        }
    }
}

}  // namespace
}  // namespace kvshell
