#pragma once
// Protects small secrets for the current user: AES-256-GCM under a per-user
// key from the first key store that yields one. A protected text names the
// store it was sealed with, so it is opened with the same key later even if
// another store has come to answer first.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/secret/key_store.h"

namespace corvane::secret {

class Protector {
 public:
  // Stores in order of preference.
  explicit Protector(std::vector<std::unique_ptr<KeyStore>> stores);

  // "<store tag>:<base64 of nonce, ciphertext and tag>".
  Result<std::string> protect(std::string_view plain);
  Result<std::string> unprotect(std::string_view protected_text);

 private:
  Result<Key> key_of(KeyStore& store, bool create);

  std::mutex m_;
  std::vector<std::unique_ptr<KeyStore>> stores_;
  std::map<std::string, Key> keys_;  // by store tag, once read
  // Stores that could give no key for new values; not asked again, so a
  // keyring that does not answer costs its time-out once.
  std::vector<std::string> failed_;
};

// The user's protector for a data folder: the Secret Service when one
// answers, else a 0600 key file in the folder. One per folder per process.
Protector& user_protector(const std::filesystem::path& data_folder);

// A protector that keeps its key in a file in the folder only (tests and
// tools that must not touch the user's keyring).
std::unique_ptr<Protector> key_file_protector(const std::filesystem::path& folder);

}  // namespace corvane::secret
