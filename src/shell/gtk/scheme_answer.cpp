/*
 * Ends a WebKit custom-scheme request with a whole in-memory answer. The body becomes a memory
 * stream of known length, and the status and every header are copied into the response. A
 * Content-Type header also sets the response's own type.
 */
#include "shell/gtk/scheme_answer.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "support/ascii.hpp"

namespace kvshell::gtk {

void finish_with_answer(WebKitURISchemeRequest* request, const HttpAnswer& answer) {
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The memory stream keeps its own reference to the bytes, so this one can be released at once.
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Each name and value pair is appended rather than set, so repeated names all reach the page.
    for (const auto& [name, value] : answer.headers) {
        // The engine takes the type from the response, the page (fetch's
        // Response.headers) reads it from the headers.
        if (korvessa::equal_ignoring_ascii_case(name, "Content-Type")) {
            webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
        }
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace kvshell::gtk
