#pragma once
// The protection key in a file readable by the user alone (0600), for when no
// Secret Service answers.
#include <filesystem>

#include "platform/secret/key_store.h"

namespace corvane::secret {

class KeyFileStore : public KeyStore {
 public:
  static constexpr const char* kFileName = "protection.key";

  explicit KeyFileStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::string tag() const override { return "file"; }
  Result<Key> key(bool create) override;

 private:
  std::filesystem::path folder_;
};

}  // namespace corvane::secret
