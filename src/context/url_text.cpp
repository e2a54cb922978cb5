/*
 * Checks URL text with the curl URL parser and returns the parser's full rendering of it, or an
 * error text quoting the input.
 */
#include "context/url_text.hpp"

#include <fmt/format.h>

#include "support/url.hpp"

namespace korvessa {
std::expected<std::string, std::string> parse_url_text(std::string_view text) {
    auto url = Url::make();
    if (!url) {
        return std::unexpected(std::string("out of memory"));
    }
    // Either the parser rejects the text or it cannot render it back; both errors carry the
    // parser's own message.
    if (auto set = url->set(text); !set) {
        return std::unexpected(fmt::format("invalid URL `{}`: {}", text, set.error()));
    }
    auto normalised = url->part(CURLUPART_URL);
    if (!normalised) {
        return std::unexpected(fmt::format("invalid URL `{}`: {}", text, normalised.error()));
    }
    return std::move(normalised->value());
}

}  // namespace korvessa
