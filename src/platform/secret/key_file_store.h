#pragma once
// The protection key in a file readable by the user alone (0600), for when no
// Secret Service answers. A key file that is there is read (through links,
// as the state files are) or refused with the reason, at once: something
// that is no regular file in its place (a named pipe, a folder, a device)
// is never waited on and never replaced, since a new key would leave every
// value sealed with the old one unreadable.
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
