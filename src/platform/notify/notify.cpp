/*
 * Shows one desktop notification per call through libnotify, initialising the library on the first
 * call and keeping that outcome, so a failed start is not retried.
 */
#include "platform/notify/notify.h"

#include <libnotify/notify.h>

#include <mutex>

namespace corvane::notify {

std::string show(std::string_view title, std::string_view body) {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = notify_init("com.zentaro.corvane"); });
  if (!ready) return "notifications are not available";
  // The C call needs null-terminated text, which a string_view does not promise.
  std::string t(title), b(body);
  NotifyNotification* n = notify_notification_new(t.c_str(), b.c_str(), nullptr);
  GError* error = nullptr;
  bool shown = notify_notification_show(n, &error);
  std::string text;
  if (!shown) text = error != nullptr ? error->message : "notification not shown";
  if (error != nullptr) g_error_free(error);
  g_object_unref(n);
  return text;
}

}  // namespace corvane::notify
