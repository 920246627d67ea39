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

// One copy as a text: its bytes, internal date and flags.
std::string key_of(const StoredCopy& c);
// The copies in the order of their keys, to compare folders as multisets.
std::vector<StoredCopy> sorted(std::vector<StoredCopy> copies);
// The target folder against the source's: how many copies lack and how
// many are there too often (the same message counted by bytes, flags and
// internal date; by bytes alone in brackets, to tell a wrong flag from a
// lost message).
std::string difference(const std::vector<StoredCopy>& source, const std::vector<StoredCopy>& target);

}  // namespace corvane::testing
