#pragma once
// An in-memory mailbox with folders of messages (UIDs, flags, internal
// dates, body structures), its LIST answer with attributes, and a log of
// every operation each session on it was asked for, so tests can check what
// a run sent. memory_source serves it as a run's source; the migration's
// tests also serve it as their target.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imap_service/runs/message_source.h"

namespace corvane::testing {

struct StoredMessage {
  std::uint32_t uid = 0;
  std::string bytes;
  std::vector<std::string> flags;
  std::string internal_date;
  std::optional<std::string> body_structure = {};  // written-out structure text
  bool body_available = true;                 // false: FETCH answers no body
  std::string fetch_error = {};               // when set, fetching the body fails with this text
};

struct MemoryMailbox {
  std::map<std::string, std::vector<StoredMessage>> folders;
  std::vector<runs::FolderEntry> listing;  // what LIST answers (default: folder names)
  std::set<std::string> unselectable;
  std::vector<std::string> log;      // "source: EXAMINE INBOX", ...
  std::string fail_append;           // when set, APPEND fails with this text
  std::size_t append_limit = SIZE_MAX;  // APPENDs that succeed before fail_append applies
  std::set<std::size_t> refused_appends;  // numbers (from 1) of the APPENDs refused with fail_append
  std::size_t appends_seen = 0;
  // The folder layout a session reads: the personal prefix and the
  // hierarchy delimiter (none: a flat server), or a failure (a connection
  // lost on the way) when layout_error is set. Not logged.
  std::string personal_prefix;
  std::optional<char> delimiter = '/';
  std::string layout_error;
  std::string fail_login;
  std::string bye_on_logout;
  std::uint32_t next_uid = 1;
  // What EXAMINE gives as a folder's UIDVALIDITY (default 1).
  std::map<std::string, std::uint32_t> uid_validity;
  // Folders renewed at every EXAMINE after the given number of them (0:
  // from the first), as Courier and GNU Mailutils renew a folder never
  // opened read-write: a UIDVALIDITY one higher, and new UIDs for all its
  // messages, in order, from next_uid. examined counts each folder's.
  std::map<std::string, std::size_t> renewed_after_examines;
  std::map<std::string, std::size_t> examined;
  // Lost connections: the calls (numbered from 1, over all sessions of the
  // role) of an operation ("EXAMINE", "UID SEARCH", "SCREEN", "FETCH" for
  // each message, "LIST") that end their session with a lost connection;
  // every later call on that session fails the same way.
  std::map<std::string, std::set<std::size_t>> source_drops;
  // The APPENDs (numbered from 1 as appends_seen counts them) whose
  // connection is lost: after the message was stored (its answer lost), or
  // before.
  std::set<std::size_t> drop_after_store, drop_before_store;
  // A lost target connection also loses the answers of the APPENDs started
  // on it and not yet finished, as a real connection does: each of them
  // then fails as lost, stored or not. Otherwise each keeps its own answer.
  bool drop_loses_unread_answers = false;
  // The target's message counts (numbered from 1 over all its sessions)
  // whose connection is lost before they answer.
  std::set<std::size_t> drop_at_count;
  std::size_t counts_seen = 0;
  // As a target: each APPEND waits for the server's go-ahead (no LITERAL+),
  // so a run spreads its folders over several connections.
  bool waits_for_go_ahead = false;
  // When set, every sign-in after the first fails as a server not reached.
  bool unreachable_after_first = false;
  std::size_t logins = 0;
  std::map<std::string, std::size_t> calls;
  mutable std::mutex mutex;

  void add(const std::string& folder, StoredMessage m) {
    if (m.uid == 0) m.uid = next_uid++;
    folders[folder].push_back(std::move(m));
  }
  std::size_t append_count() const;
  // Logs "role: what".
  void note(const std::string& role, const std::string& what);
  // A session's LOGOUT: logged, then answered with bye_on_logout when set.
  Status logout(const std::string& role);
};

runs::SourceOpener memory_source(MemoryMailbox& box, std::string role = "source");

// The failure of a lost connection, as the IMAP client gives it.
Error lost_connection();
// Counts a sign-in; fails with fail_login, or as unreachable_after_first says.
Status memory_login(MemoryMailbox& box, const std::string& role);

// A message with a Message-ID header and a short body.
std::string simple_message(const std::string& message_id, const std::string& subject);

}  // namespace corvane::testing
