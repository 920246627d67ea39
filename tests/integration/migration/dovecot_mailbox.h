#pragma once
// Reading a Dovecot user's mail back for the migration tests, over the IMAP
// client (its parser is tested on its own).
#include <memory>
#include <string>
#include <vector>

#include "dovecot_server.h"
#include "platform/imap/client.h"

namespace corvane::testing {

std::unique_ptr<imap::ImapClient> sign_in(const DovecotUser& user);

struct StoredCopy {
  std::string bytes;
  std::vector<std::string> flags;  // without \Recent
  std::string internal_date;
  bool operator==(const StoredCopy&) const = default;
};

// The messages of a folder in UID order; read-only (EXAMINE, BODY.PEEK[]).
std::vector<StoredCopy> read_folder(const DovecotUser& user, const std::string& folder);
// The names LIST answers.
std::vector<std::string> folder_names(const DovecotUser& user);

}  // namespace corvane::testing
