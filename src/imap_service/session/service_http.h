#pragma once
// The HTTP client options that the mail service's requests use.
#include "app_context/settings.h"
#include "platform/http/http_client.h"

namespace corvane::session {

inline http::ClientOptions service_http_options(const Settings& settings) {
  http::ClientOptions options;
  options.extra_ca_file = settings.extra_ca_file;
  return options;
}

}  // namespace corvane::session
