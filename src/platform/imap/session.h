#pragma once
// The signed-in IMAP session as the mail service, the migrations and the
// exports use it: one operation table, like a store interface, so the loops
// above it can run against a recording stand-in in tests.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imap/search_criteria.h"
#include "platform/imap/body_structure.h"
#include "platform/result.h"

namespace corvane::imap {

struct ListEntry {
  std::vector<std::string> flags;        // e.g. "\HasNoChildren", as sent
  std::optional<std::string> delimiter;  // absent when the server gave NIL
  std::string name;                      // as the server gave it
};

struct MailboxStatus {
  std::string mailbox;                          // the name the STATUS answer carried
  std::map<std::string, std::uint64_t> items;   // upper-case item names
};

struct MailboxInfo {
  std::uint32_t exists = 0;
  std::optional<std::uint32_t> uid_validity;
  std::optional<std::uint32_t> uid_next;
  std::vector<std::string> flags;
  // The flags the folder keeps, by its PERMANENTFLAGS response code; none
  // when the server sent no such code. "\*" among them: any new keyword.
  std::optional<std::vector<std::string>> permanent_flags;
  bool read_only = false;
};

// One FETCH record; each item is present when the server sent it.
struct FetchRecord {
  std::uint32_t seq = 0;
  std::optional<std::uint32_t> uid;
  std::optional<std::string> header;   // RFC822.HEADER or BODY[HEADER]
  std::optional<std::string> message;  // RFC822 or BODY[]
  std::optional<std::string> part;     // BODY[section] of one part, e.g. BODY[2] or BODY[TEXT]
  std::optional<std::uint64_t> size;   // RFC822.SIZE
  std::optional<std::vector<std::string>> flags;
  std::optional<std::string> internal_date;  // as sent, e.g. "01-Jan-2024 10:00:00 +0000"
  std::optional<BodyStructure> body_structure;
};

// One namespace of a NAMESPACE answer (RFC 2342): the prefix its folder
// names begin with ("INBOX." on a Courier server, "" on most others) and its
// hierarchy delimiter, absent for a flat namespace.
struct NamespaceEntry {
  std::string prefix;  // as the system holds names (see mailbox_name.h)
  std::optional<std::string> delimiter;
  bool operator==(const NamespaceEntry&) const = default;
};

// The three kinds of namespace, each in the server's order (usually one
// personal namespace, the user's own folders).
struct Namespaces {
  std::vector<NamespaceEntry> personal;
  std::vector<NamespaceEntry> other_users;
  std::vector<NamespaceEntry> shared;
};

enum class LogoutOutcome { Ok, Bye };

// One folder of a run's first pass: opened read-only and searched.
struct FolderSearch {
  std::string folder;
  SearchCriteria criteria;
};
// What the server answered for it: the EXAMINE's outcome and, after one
// that succeeded, the UID SEARCH's (matching UIDs ascending, no duplicates).
struct FolderSearchOutcome {
  Status opened;
  Result<std::vector<std::uint32_t>> uids = std::vector<std::uint32_t>{};
  // The UIDVALIDITY the EXAMINE answered, when it gave one.
  std::optional<std::uint32_t> uid_validity;
};

// Takes one FETCH record of an answer as it is read, its bodies moved in.
using FetchRecordSink = std::function<Status(FetchRecord&&)>;

// Called once the last command of a run of commands has gone out, before
// its answer is read: it may send commands of its own behind it, whose
// answers stay in the connection for their own reader.
using AfterLastSent = std::function<void()>;

class ImapSession {
 public:
  virtual ~ImapSession() = default;

  // LIST reference pattern: the reference quoted ("" for the empty one), the
  // pattern unquoted.
  virtual Result<std::vector<ListEntry>> list(std::string_view reference, std::string_view pattern) = 0;
  // STATUS mailbox items, e.g. items "(MESSAGES)"; the answer naming this
  // mailbox, or an error when there is none.
  virtual Result<MailboxStatus> status(std::string_view mailbox, std::string_view items) = 0;
  // NOOP: the server brings the selected mailbox's view up to date (a
  // server may answer STATUS of the selected mailbox from its view). This
  // form does nothing.
  virtual Status noop() { return {}; }
  virtual Result<MailboxInfo> select(std::string_view mailbox) = 0;
  virtual Result<MailboxInfo> examine(std::string_view mailbox) = 0;
  // UID SEARCH criteria (see search_pieces): the matching UIDs, ascending, no
  // duplicates.
  virtual Result<std::vector<std::uint32_t>> uid_search(const SearchCriteria& criteria) = 0;
  // FETCH / UID FETCH set items: the records in answer order. An empty set
  // sends nothing and answers no record.
  virtual Result<std::vector<FetchRecord>> fetch(std::string_view set, std::string_view items) = 0;
  virtual Result<std::vector<FetchRecord>> uid_fetch(std::string_view set, std::string_view items) = 0;
  // UID FETCH set items, each record handed to the sink as it arrives, so a
  // reader holds one record at a time. A failure of the sink ends the
  // command with that failure, and the session is then dropped (the rest of
  // the answer is not read). A session that cannot stream hands the records
  // on after reading them all.
  virtual Status uid_fetch_each(std::string_view set, std::string_view items, const FetchRecordSink& sink) {
    auto records = uid_fetch(set, items);
    if (!records) return records.failure();
    for (FetchRecord& record : *records)
      if (auto s = sink(std::move(record)); !s) return s;
    return {};
  }
  // UID FETCH of each set in turn, one command per set, every record handed
  // to the sink as it arrives (as uid_fetch_each). A session may send the
  // next command before it has read the answer to the one before.
  virtual Status uid_fetch_each_of(const std::vector<std::string>& sets, std::string_view items,
                                   const FetchRecordSink& sink) {
    for (const std::string& set : sets)
      if (auto s = uid_fetch_each(set, items, sink); !s) return s;
    return {};
  }
  // EXAMINE then UID SEARCH of each folder, an outcome per folder in the
  // same order. A session may have all of them in flight at once; this
  // form runs each in turn, and searches only a folder it opened.
  virtual std::vector<FolderSearchOutcome> examine_and_search(const std::vector<FolderSearch>& folders);
  // UID FETCH of each set in turn, as uid_fetch_each_of, with as many
  // commands in flight as fit in `bytes_in_flight` by the bytes each set's
  // answer is expected to carry (its messages' RFC822.SIZE), one at least,
  // so a long link stays full whatever the messages' sizes. The answers
  // wait at the server and in the connection, not here: records still go
  // to the sink one at a time, in the order of the UIDs asked for whatever
  // order the server answers in (a record that comes early waits, within
  // what is in flight). A UID an answer left without its body is asked for
  // once more; one that still comes without reaches the sink as a record
  // without a body, one left out as a record of its UID alone (here, not
  // in uid_fetch_each_of). `after_last_sent`, when given, is called
  // once the last set's command is out (not after a failure). This form
  // runs each set in turn, and calls it after the last has been answered.
  struct WeighedSet {
    std::string set;
    std::uint64_t bytes = 0;
  };
  virtual Status uid_fetch_each_within(const std::vector<WeighedSet>& sets, std::string_view items,
                                       std::uint64_t bytes_in_flight, const FetchRecordSink& sink,
                                       const AfterLastSent& after_last_sent) {
    (void)bytes_in_flight;
    for (const WeighedSet& s : sets)
      if (auto fetched = uid_fetch_each(s.set, items, sink); !fetched) return fetched;
    if (after_last_sent) after_last_sent();
    return {};
  }
  virtual Status create(std::string_view mailbox) = 0;
  // APPEND mailbox (flags) [date-time] literal; flags like "\Seen".
  virtual Status append(std::string_view mailbox, std::string_view message, const std::vector<std::string>& flags,
                        const std::optional<std::string>& internal_date) = 0;
  // LOGOUT: success on OK and on BYE; the session is closed afterwards.
  virtual Result<LogoutOutcome> logout() = 0;

  // NAMESPACE, where the server offers it: its namespaces; nothing from a
  // server that does not offer it. This form offers none.
  virtual Result<std::optional<Namespaces>> namespaces();
  // NAMESPACE sent without waiting, for a server that offers it:
  // await_namespaces(tag) reads its answer as namespaces() answers it, so
  // it shares its round trip with the commands sent behind it. This form
  // runs namespaces() whole when sent.
  virtual Result<std::string> send_namespaces();
  virtual Result<std::optional<Namespaces>> await_namespaces(const std::string& tag);

  // Pipelining: a command is sent and answers its tag at once, and its
  // answers are read later by that tag, so several may be in flight. A
  // session that cannot pipeline runs each command whole when it is sent and
  // keeps its answers for the tag (the forms here), so a loop above runs the
  // same against it.

  // APPEND without waiting for its completion, which await_completion(tag)
  // reads.
  virtual Result<std::string> send_append(std::string_view mailbox, std::string_view message,
                                          const std::vector<std::string>& flags,
                                          const std::optional<std::string>& internal_date);
  virtual Status await_completion(const std::string& tag);

  // MULTIAPPEND (RFC 3502): one APPEND command that carries several
  // messages, written one message at a time while the command is open; the
  // server stores all of them or none. begin_append_group answers the
  // command's tag; add_to_append_group answers false when the server has
  // already ended the command, refusing the group; end_append_group ends it,
  // and await_completion(tag) reads its completion. No other command may be
  // sent while a group is open. Only where supports("MULTIAPPEND"): this
  // form offers no groups and refuses them.
  virtual Result<std::string> begin_append_group(std::string_view mailbox);
  virtual Result<bool> add_to_append_group(std::string_view message, const std::vector<std::string>& flags,
                                           const std::optional<std::string>& internal_date);
  virtual Status end_append_group();

  // CREATE without waiting for the completion, which await_completion(tag)
  // reads (the untagged answers are passed over), so a folder can be made
  // while the commands before are still in flight.
  virtual Result<std::string> send_create(std::string_view mailbox);
  // SELECT or EXAMINE without waiting, its untagged answers kept:
  // await_opened(tag) reads on to its completion and answers what select()
  // or examine() would (a refusal as its failure), so a folder is opened in
  // the same round trip as the commands sent behind it.
  virtual Result<std::string> send_select_kept(std::string_view mailbox);
  virtual Result<std::string> send_examine_kept(std::string_view mailbox);
  virtual Result<MailboxInfo> await_opened(const std::string& tag);

  // UID FETCH without waiting for its answers, which next_fetched(tag) reads.
  virtual Result<std::string> send_uid_fetch(std::string_view set, std::string_view items);
  // One answer of a pipelined UID FETCH: a FETCH record (`record`), a FETCH
  // response that could not be parsed (neither, `status` says why), or the
  // completion of the command (`done`, `status` its outcome), which ends
  // that command's answers.
  struct Fetched {
    bool done = false;
    Status status;
    std::optional<FetchRecord> record;
  };
  virtual Result<Fetched> next_fetched(const std::string& tag);

  // Whether the server offers a capability, asking it when it has not said
  // yet; has_capability answers from what it has said. This form offers none.
  virtual Result<bool> supports(std::string_view name);
  virtual bool has_capability(std::string_view name) const;
  // The value of a capability given as NAME=value (APPENDLIMIT=35651584),
  // from what the server has said; nothing when it gave none. This form
  // offers none.
  virtual std::optional<std::string> capability_value(std::string_view name) const;
  // False once the connection has been lost or closed.
  virtual bool connected() const { return true; }
  // Shuts the connection from another thread, so a command that waits for
  // the server there fails at once. This form's commands never wait.
  virtual void interrupt() {}

 private:
  // The answers of a command this form ran whole when it was sent.
  struct Answered {
    std::deque<FetchRecord> records;
    Status outcome;
  };
  std::map<std::string, Answered> answered_;
  std::map<std::string, Result<MailboxInfo>> opened_;  // SELECT or EXAMINE run whole when sent, by tag
  std::map<std::string, Result<std::optional<Namespaces>>> namespaces_;  // NAMESPACE run whole when sent
  unsigned answered_count_ = 0;

  std::string keep_answer(Answered answer);
};

}  // namespace corvane::imap
