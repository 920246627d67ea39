#pragma once
// The scripted server's answering form: a plain IMAP server on 127.0.0.1
// that answers commands from mailboxes held in memory, so a whole migration
// or export can run against it, and that drops the connection at one chosen
// place (in a MULTIAPPEND group, in a literal, between commands, in a FETCH
// answer), by an orderly close, a TCP reset or a BYE.
//
// It answers LOGIN (any user and password), CAPABILITY, NOOP, ENABLE, ID,
// LIST, STATUS, CREATE, SELECT, EXAMINE, UID SEARCH (every message of the
// folder: of the criteria only a HEADER key and SINCE are applied), FETCH and UID FETCH (UID, FLAGS,
// INTERNALDATE, RFC822.SIZE, BODY[] / BODY.PEEK[] / RFC822, RFC822.HEADER /
// BODY.PEEK[HEADER], a one-part BODYSTRUCTURE), APPEND with synchronising
// literals or LITERAL+ and MULTIAPPEND groups, and LOGOUT; anything else
// gets BAD. A single APPEND is stored once its literal and line end have
// arrived, before its completion is sent; a group is stored whole at its
// end, or not at all. Each connection runs on a thread of its own; they
// share the mailboxes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

struct ServedMessage {
  std::string bytes;
  std::vector<std::string> flags;
  std::string internal_date = "01-Jan-2024 10:00:00 +0000";
  bool operator==(const ServedMessage&) const = default;
};

// Where the connection is dropped; the first time the place is reached,
// counted over all connections. Later connections are served in full.
enum class DropPlace {
  Nowhere,
  // After the completion of the count-th command named `command` ("APPEND",
  // "SELECT", "UID FETCH", "LOGOUT", ...): between two commands.
  AfterCompletion,
  // The count-th command named `command` is carried out (an APPEND stored,
  // a mailbox made) but nothing of its answer is sent (no BYE of a LOGOUT,
  // no record of a FETCH, no completion).
  BeforeCompletion,
  // Half-way through the count-th message literal of the APPENDs (each
  // message of a group counts), before the message is stored.
  MidLiteral,
  // In a MULTIAPPEND group, once `count` of its messages have arrived and
  // another one follows: the group is not stored.
  MidGroup,
  // Half-way through the count-th message body sent in a FETCH answer.
  MidFetch,
};

enum class DropManner {
  Close,    // an orderly close (FIN)
  Reset,    // a TCP reset (SO_LINGER 0)
  Bye,      // "* BYE Server shutting down." and an orderly close (within a literal, its bytes are the literal's)
  Trickle,  // MidFetch only: the rest of the answer, one byte per trickle_pause
};

struct DropRule {
  DropPlace place = DropPlace::Nowhere;
  std::string command;  // AfterCompletion and BeforeCompletion
  std::size_t count = 1;
  DropManner manner = DropManner::Close;
  std::chrono::milliseconds trickle_pause{1000};
};

struct AnsweringOptions {
  // Sent in the greeting and in answer to CAPABILITY; LITERAL+ and
  // MULTIAPPEND are honoured only when listed here.
  std::string capabilities = "IMAP4rev1 LITERAL+ MULTIAPPEND";
  // The mailboxes and their messages (UIDs from 1 in this order); INBOX is
  // always there.
  std::map<std::string, std::vector<ServedMessage>> folders = {};
  DropRule drop = {};
  // The hierarchy delimiter LIST gives.
  std::string delimiter = "/";
  // The personal namespace's prefix, answered to NAMESPACE (listed in
  // capabilities) as (("prefix" "delimiter")) NIL NIL. A server with one
  // keeps to it as Courier does: CREATE of a name that is neither INBOX nor
  // below it, or that holds a "/" where that is no delimiter, is refused.
  std::string personal_prefix = {};
  // LIST also gives each parent level of a folder that is no folder itself
  // (INBOX.Archive of INBOX.Archive.2023), marked \Noselect; opening it
  // fails as on Courier.
  bool lists_parents = false;
  // A FETCH that asks for bodies leaves these UIDs out of its answer, and
  // answers those of bodiless with their other items but no body; the
  // command still ends OK. (UIDs of every folder.)
  std::set<std::uint32_t> left_out = {};
  std::set<std::uint32_t> bodiless = {};
  // A MULTIAPPEND group is stored this long after its end arrived, as a
  // slow commit would. With it, a drop BeforeCompletion of an APPEND group
  // comes first (a close or BYE is seen at once, a reset only when the
  // connection ends), and the server still stores the group it had read.
  std::chrono::milliseconds group_commit{0};
  // As Courier and GNU Mailutils treat a folder never opened read-write:
  // every EXAMINE gives it a new UIDVALIDITY (one higher) and its messages
  // new UIDs, in order, from its UIDNEXT on.
  bool renews_at_examine = false;
  // When set, SELECT and EXAMINE send it as [PERMANENTFLAGS (...)] (e.g.
  // \Seen \Deleted), and an APPEND carrying a keyword (a flag without a
  // backslash) that it does not list, while it has no \*, is refused with
  // BAD, as GNU Mailutils refuses it.
  std::optional<std::string> permanent_flags = {};
  // Two UID FETCH commands that arrive together (the second within a short
  // wait of the first) are answered later one first, each whole with its
  // completion, as a server that runs pipelined commands side by side may.
  bool later_fetch_first = false;
};

// Courier's layout: every folder below "INBOX.", "." between levels,
// NAMESPACE offered, bare parents listed.
AnsweringOptions courier_layout(std::map<std::string, std::vector<ServedMessage>> folders = {});

class AnsweringImapServer {
 public:
  explicit AnsweringImapServer(AnsweringOptions options = {});
  ~AnsweringImapServer();
  AnsweringImapServer(const AnsweringImapServer&) = delete;
  AnsweringImapServer& operator=(const AnsweringImapServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The messages a mailbox holds now (by its name on the wire); empty when
  // there is no such mailbox.
  std::vector<ServedMessage> folder(const std::string& name) const;
  // Every command line received, in order over all connections, from the tag
  // to the line end; literals stand as their markers.
  std::vector<std::string> commands() const;
  // Whether the drop has happened.
  bool dropped() const { return dropped_; }
  std::size_t connections() const { return connections_; }

  struct Folder {
    std::vector<ServedMessage> messages;
    std::vector<std::uint32_t> uids;
    std::uint32_t uid_next = 1;
    std::uint32_t uid_validity = 1;
  };

 private:
  friend class AnsweringConnection;
  void accept_loop();
  // True once, when the place named is the rule's and its count is reached.
  bool drop_here(DropPlace place, const std::string& command = {});

  AnsweringOptions options_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> dropped_{false};
  std::atomic<std::size_t> connections_{0};
  mutable std::mutex mu_;
  std::map<std::string, Folder> folders_;
  std::vector<std::string> commands_;
  std::map<std::string, std::size_t> counts_;  // by DropPlace and command, for drop_here
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace corvane::testing
