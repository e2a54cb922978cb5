#include "shell/net/transfer_error.hpp"

#include <fmt/format.h>

namespace kvshell {
namespace {

HttpError error_for_url(HttpErrorKind kind, std::string_view text, std::string_view url) {
    return {kind, fmt::format("{} for url ({})", text, url)};
}

}  // namespace

HttpError builder_error() {
    return {HttpErrorKind::builder, "builder error"};
}

HttpError redirect_error(std::string_view url) {
    return error_for_url(HttpErrorKind::redirect, "error following redirect", url);
}

// For example, CURLE_OPERATION_TIMEDOUT while answering gives a body error; the same code while
// sending gives "error sending request for url (…)".
HttpError transfer_error(CURLcode code, TransferStage stage, std::string_view url) {
    switch (code) {
        case CURLE_TOO_MANY_REDIRECTS:
            return redirect_error(url);
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return error_for_url(HttpErrorKind::builder, "builder error", url);
        default:
            break;
    }
    if (stage == TransferStage::answering) {
        return error_for_url(HttpErrorKind::body, "request or response body error", url);
    }
    return error_for_url(HttpErrorKind::request, "error sending request", url);
}

}  // namespace kvshell
