/*
 * Answers WebKit's requests for the application's own scheme from the table of embedded files.
 * Registration hands WebKit a small heap object holding the table's span; each request then goes
 * from its URI to a path, to a table entry and to one response builder, which the 404 answer
 * shares, so both kinds carry the same security headers.
 */
#include "platform/shell/app_scheme.h"

#include "platform/shell/content_policy.h"
#include "platform/shell/link_rules.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace corvane::shell {
namespace {

struct SchemeData {
  std::span<const EmbeddedAsset> assets;
};

void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view mime,
             const unsigned char* data, std::size_t size) {
  // The stream does not copy the bytes and gets no function to free them, so they must outlive the
  // response.
  GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string csp(kContentSecurityPolicy);
  soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void handle_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* data = static_cast<SchemeData*>(user_data);
  std::string path = app_request_path(webkit_uri_scheme_request_get_uri(request));
  // An empty path skips the lookup and ends in the same 404 as an unknown file.
  const EmbeddedAsset* asset = path.empty() ? nullptr : find_asset(data->assets, path);
  if (asset == nullptr) {
    static const unsigned char kNotFound[] = "Not Found";
    // The array has 10 bytes with its closing zero; 9 are sent.
    respond(request, 404, "Not Found", "text/plain", kNotFound, sizeof(kNotFound) - 1);
    return;
  }
  respond(request, 200, "OK", asset->mime, asset->data, asset->size);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets) {
  // WebKit frees the SchemeData through the last callback. Only the span is copied into it, so the
  // table itself must outlive the context.
  webkit_web_context_register_uri_scheme(
      context, kAppScheme, handle_request, new SchemeData{assets},
      [](gpointer p) { delete static_cast<SchemeData*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace corvane::shell
