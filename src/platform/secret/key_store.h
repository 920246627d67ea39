#pragma once
// Where the per-user protection key is kept.
#include <string>

#include "platform/result.h"
#include "platform/secret/aes_gcm.h"

namespace corvane::secret {

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // A short name written beside every value sealed with this store's key.
  virtual std::string tag() const = 0;
  // The stored key; with create, a new key is made and stored when none is.
  virtual Result<Key> key(bool create) = 0;
};

}  // namespace corvane::secret
