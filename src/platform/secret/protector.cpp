/*
 * Turns secrets into text of the form tag:base64 and back. protect uses the first store that
 * yields a key and writes that store's tag in front; unprotect picks the store by that tag. Both
 * hold one mutex while they use the key cache and the stores.
 */
#include "platform/secret/protector.h"

#include <algorithm>

#include "platform/secret/aes_gcm.h"
#include "platform/base64/base64.h"
#include "platform/secret/key_file_store.h"
#include "platform/secret/secret_service_store.h"

namespace corvane::secret {
namespace {

// Binds every sealed value to this use, so a value cannot be moved into
// another context sealed under the same key.
constexpr std::string_view kAssociatedData = "com.zentaro.corvane protected value v1";

}  // namespace

Protector::Protector(std::vector<std::unique_ptr<KeyStore>> stores) : stores_(std::move(stores)) {}

// Expects the caller to hold m_. Only successes are cached, so a failed store is asked again by
// the next call that reaches it.
Result<Key> Protector::key_of(KeyStore& store, bool create) {
  if (auto it = keys_.find(store.tag()); it != keys_.end()) return it->second;
  auto key = store.key(create);
  if (key) keys_[store.tag()] = *key;
  return key;
}

Result<std::string> Protector::protect(std::string_view plain) {
  std::lock_guard lock(m_);
  std::string reasons;
  for (auto& store : stores_) {
    if (std::find(failed_.begin(), failed_.end(), store->tag()) != failed_.end()) continue;
    auto key = key_of(*store, true);
    if (!key) {
      reasons += (reasons.empty() ? "" : "; ") + key.error();
      // Later protect calls on this object skip the store, while unprotect still asks it.
      failed_.push_back(store->tag());
      continue;
    }
    auto sealed = seal(*key, plain, kAssociatedData);
    if (!sealed) return sealed.failure();
    return store->tag() + ":" + base64::encode(*sealed);
  }
  return make_error("no protection key: " + (reasons.empty() ? std::string("no key store") : reasons));
}

Result<std::string> Protector::unprotect(std::string_view protected_text) {
  const auto colon = protected_text.find(':');
  if (colon == std::string_view::npos) return make_error("not a protected value");
  const std::string_view tag = protected_text.substr(0, colon);
  auto sealed = base64::decode(protected_text.substr(colon + 1));
  if (!sealed) return make_error("protected value is damaged");
  std::lock_guard lock(m_);
  for (auto& store : stores_) {
    if (store->tag() != tag) continue;
    // No key is created here: a new one could not open a value sealed earlier.
    auto key = key_of(*store, false);
    if (!key) return key.failure();
    return open(*key, *sealed, kAssociatedData);
  }
  return make_error("protected with an unknown key store");
}

// Keeps one Protector per folder path for the whole process. Entries are never erased and hold
// pointers, so a returned reference stays valid as the map grows.
Protector& user_protector(const std::filesystem::path& data_folder) {
  static std::mutex m;
  static std::map<std::filesystem::path, std::unique_ptr<Protector>> by_folder;
  std::lock_guard lock(m);
  auto& p = by_folder[data_folder];
  if (!p) {
    std::vector<std::unique_ptr<KeyStore>> stores;
    // The order is the preference: protect turns to the key file only when the first store gives
    // no key.
    stores.push_back(std::make_unique<SecretServiceStore>());
    stores.push_back(std::make_unique<KeyFileStore>(data_folder));
    p = std::make_unique<Protector>(std::move(stores));
  }
  return *p;
}

}  // namespace corvane::secret

namespace corvane::secret {

// Unlike user_protector, each call builds a new object with its own key cache, owned by the
// caller.
std::unique_ptr<Protector> key_file_protector(const std::filesystem::path& folder) {
  std::vector<std::unique_ptr<KeyStore>> stores;
  stores.push_back(std::make_unique<KeyFileStore>(folder));
  return std::make_unique<Protector>(std::move(stores));
}

}  // namespace corvane::secret
