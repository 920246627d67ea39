/*
 * Keeps one OpenSSL store per extra CA path in a static map that owns it, and lends out raw
 * pointers that callers must not free. Lookup and build run under the same mutex, so threads that
 * ask for a new path together wait and then share one store.
 */
#include "platform/http/trusted_roots.h"

#include <map>
#include <memory>
#include <mutex>

namespace corvane::http {
namespace {

struct StoreDeleter {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
using StoreOwner = std::unique_ptr<X509_STORE, StoreDeleter>;

StoreOwner build_store(const std::string& extra_ca_file) {
  StoreOwner store(X509_STORE_new());
  // A failure here or below returns null, and the owner frees the half-filled store.
  if (!store || X509_STORE_set_default_paths(store.get()) != 1) return nullptr;
  if (!extra_ca_file.empty() && X509_STORE_load_file(store.get(), extra_ca_file.c_str()) != 1) {
    return nullptr;
  }
  return store;
}

}  // namespace

X509_STORE* trusted_roots(const std::string& extra_ca_file) {
  static std::mutex mutex;
  static std::map<std::string, StoreOwner> stores;
  std::lock_guard lock(mutex);
  auto it = stores.find(extra_ca_file);
  if (it == stores.end()) {
    StoreOwner built = build_store(extra_ca_file);
    if (!built) return nullptr;  // not kept: a later call may find the file
    it = stores.emplace(extra_ca_file, std::move(built)).first;
  }
  return it->second.get();
}

}  // namespace corvane::http
