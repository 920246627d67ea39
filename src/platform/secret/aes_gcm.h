#pragma once
// AES-256-GCM sealing of small secrets: a fresh random 96-bit nonce per
// value, a 128-bit tag, and associated data that binds the value to its use.
#include <array>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace corvane::secret {

using Key = std::array<unsigned char, 32>;

// A key of random bytes from the system's generator.
Result<Key> random_key();

// nonce (12 bytes) | ciphertext | tag (16 bytes).
Result<std::string> seal(const Key& key, std::string_view plain, std::string_view associated_data);
// Fails when the data was changed, the key is another, or the associated data differs.
Result<std::string> open(const Key& key, std::string_view sealed, std::string_view associated_data);

}  // namespace corvane::secret
