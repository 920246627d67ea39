#pragma once
// The HTTP client options that the mail service's requests use.
#include <cstddef>

#include "app_context/settings.h"
#include "platform/http/http_client.h"
#include "platform/net/stream_group.h"

namespace corvane::session {

// What one answer of a provider's REST interface may bring. A list page
// holds summaries of at most some thousand items; one item (an event, a
// contact, a task) is smaller still; a note page's HTML is held as one text.
// A token answer is bounded like a list page.
// Past these the answer fails with a clear error instead of growing memory.
inline constexpr std::size_t kListPageBytes = std::size_t{32} << 20;
inline constexpr std::size_t kItemBytes = std::size_t{32} << 20;
inline constexpr std::size_t kNotePageBytes = std::size_t{64} << 20;

inline http::ClientOptions service_http_options(const Settings& settings) {
  http::ClientOptions options;
  options.extra_ca_file = settings.extra_ca_file;
  options.connect_timeout_seconds = settings.http_stall_timeout_s;
  options.low_speed_seconds = settings.http_stall_timeout_s;
  // A run's requests end with the run's connections.
  if (settings.run_streams)
    options.abandoned = [streams = settings.run_streams] { return streams->ended().has_value(); };
  return options;
}

inline http::ClientOptions service_http_options(const Settings& settings, std::size_t max_body_bytes) {
  http::ClientOptions options = service_http_options(settings);
  options.max_body_bytes = max_body_bytes;
  return options;
}

}  // namespace corvane::session
