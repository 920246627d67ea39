#pragma once
// Owners of the GMime and GLib handles this layer holds, and its one GMime
// start-up. Private to src/platform/mime: nothing outside sees GObjects.
#include <gmime/gmime.h>

#include <memory>

namespace corvane::mime::detail {

// Starts GMime once for the whole program, before its first use.
void ensure_gmime();

struct Unref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, Unref>;

struct GFreeText {
  void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GFreeText>;

}  // namespace corvane::mime::detail
