#pragma once
// Reading a Dovecot user's mail back for the migration tests, over the IMAP
// client (its parser is tested on its own).
#include <memory>
#include <string>
#include <vector>

#include "dovecot_server.h"
#include "platform/imap/client.h"

namespace corvane::testing {

// Signs in over plain IMAP to the private Dovecot, or to another port of
// 127.0.0.1 that leads to it (a proxy).
std::unique_ptr<imap::ImapClient> sign_in(const DovecotUser& user, std::uint16_t port = 0);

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
