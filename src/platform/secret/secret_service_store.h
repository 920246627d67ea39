#pragma once
// The protection key in the desktop's Secret Service (libsecret). Every call
// fails fast when no session bus is there and gives up after a time-out, so
// a missing or locked keyring never stalls the caller.
#include <chrono>

#include "platform/secret/key_store.h"

namespace corvane::secret {

class SecretServiceStore : public KeyStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds timeout = std::chrono::seconds(5)) : timeout_(timeout) {}
  std::string tag() const override { return "keyring"; }
  Result<Key> key(bool create) override;

 private:
  std::chrono::milliseconds timeout_;
};

// Whether a session bus address is known (the environment or the user's
// runtime folder); without one no Secret Service can answer.
bool session_bus_available();

}  // namespace corvane::secret
