#pragma once
// The source of a run as the walk over it sees it: the folders with their
// LIST attributes, EXAMINE, UID SEARCH, the screening answers and the
// messages of the folder examined last, and LOGOUT. The walk knows only
// these operations, so it runs the same against the IMAP source and against
// a store in memory in tests. Read-ahead is a property of the
// implementation.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imap_service/runs/message_screening.h"
#include "imap_service/session/folder_layout.h"
#include "platform/imap/search_criteria.h"
#include "platform/imap/session.h"
#include "platform/result.h"

namespace corvane::runs {

// One entry of the folder list (LIST "" "*").
struct FolderEntry {
  std::string name;
  std::vector<std::string> attributes;  // as LIST answered them, e.g. "\\Noselect"
};

// False for an entry marked \Noselect or \NonExistent: a bare level of the
// hierarchy (Gmail's "[Gmail]", Courier's "INBOX.Archive" above
// "INBOX.Archive.2023") that holds no mail and cannot be opened.
bool can_be_opened(const FolderEntry& entry);

// A whole message as the source holds it: its bytes exactly as sent, its
// flags and its internal date (IMAP date-time text, empty when unknown).
struct SourceMessage {
  std::string bytes;
  std::vector<std::string> flags;
  std::string internal_date;
};

// The screening answer of one message.
struct ScreenedMessage {
  std::uint32_t uid = 0;
  ScreeningAnswer answer;
};

// How a run asks for the messages of a folder.
struct MessageFetch {
  std::string items;  // the FETCH items, e.g. "(FLAGS INTERNALDATE BODY.PEEK[])"
  // The bytes the read-ahead may have asked for and not handed on (one
  // message larger than that comes alone); 0: the source's own bound.
  std::uint64_t bytes_ahead = 0;
  // Where what is read ahead waits. Held: in memory, on a helper thread,
  // while the caller works on the message before. InConnection: at the
  // server and in the connection, the records read as the caller takes
  // them, so one message is held at a time (for a caller whose own work is
  // quick beside the link's).
  enum class Ahead : std::uint8_t { Held, InConnection };
  Ahead ahead = Ahead::Held;
  // The UIDVALIDITY under which the UIDs asked for were found; none: not
  // known. A source that finds the folder opened under another one ends the
  // fetch with a failure that keeps the connection, where it can before it
  // asks for any message; the caller tells it by uid_validity().
  std::optional<std::uint32_t> uid_validity = std::nullopt;
};

// Takes one message of a fetch as it comes; nothing when the server held no
// body for its UID. A failure ends the fetch with it.
using MessageTaker = std::function<Status(std::uint32_t uid, std::optional<SourceMessage> message)>;

class MessageSource {
 public:
  virtual ~MessageSource() = default;

  virtual Result<std::vector<FolderEntry>> list_folders() = 0;
  // Whether the folder list may say what a folder is for (\All, \Sent, ...):
  // a run of chosen folders asks for it only then. This form may.
  virtual bool lists_folder_use() { return true; }
  // How the source lays out its folder names: personal prefix and
  // hierarchy delimiter (session::read_folder_layout).
  virtual Result<session::FolderLayout> folder_layout() = 0;
  // Opens a folder read-only (EXAMINE). A source may send the EXAMINE with
  // the next command and read its answer with that one's: a refusal is then
  // the failure of the next operation, led by "Could not open folder X: ",
  // and uid_validity() is known once that operation has handed anything on
  // or ended.
  virtual Status examine(const std::string& folder) = 0;
  // The UIDVALIDITY of the folder examined last; none when the server gave
  // none (or this source has no such thing).
  virtual std::optional<std::uint32_t> uid_validity() const { return std::nullopt; }
  // The first pass: EXAMINE then UID SEARCH of each folder, an outcome per
  // folder in the same order, with the UIDVALIDITY its EXAMINE answered;
  // a folder that could not be opened is not searched. A source may have
  // all of them in flight at once; this form runs each in turn.
  virtual std::vector<imap::FolderSearchOutcome> examine_and_search(const std::vector<imap::FolderSearch>& folders);
  virtual Result<std::vector<std::uint32_t>> uid_search(const imap::SearchCriteria& criteria) = 0;
  // One UID FETCH of `items` for `uids`: the answers of the UIDs asked for,
  // each once, in answer order; a UID the answer holds nothing for is left
  // out.
  virtual Result<std::vector<ScreenedMessage>> fetch_screening(std::span<const std::uint32_t> uids,
                                                               const std::string& items) = 0;
  // The messages of `uids`, each handed to `take` once, without changing
  // its flags, in the order the answers come; those the answers left out
  // follow, as nothing. Ends at the first failure of a command or of `take`.
  virtual Status fetch_messages(std::span<const std::uint32_t> uids, const MessageFetch& fetch,
                                const MessageTaker& take) = 0;
  // LOGOUT; a BYE answer counts as success.
  virtual Status logout() = 0;
  // After the folder examined last, the caller examines `folder` next,
  // then fetches `uids` of it with `fetch`: a source may send that
  // folder's EXAMINE and first fetch commands as soon as the folder in
  // hand has asked for its last messages, and read on (within the fetch's
  // bounds) once those have been handed on, so they cross the link while
  // the caller finishes the folder before. The operations after it answer
  // what they would have answered without it; examining a folder forgets
  // it. This form does nothing.
  virtual void expect_folder(const std::string& /*folder*/, std::span<const std::uint32_t> /*uids*/,
                             const MessageFetch& /*fetch*/) {}
  // The message handed on last has room made for it where the caller keeps
  // it (the target's window): a read-ahead, which counts that message as
  // its own until the next one is asked for (so it does not read on while
  // the caller waits for that room), may read on now. This form does
  // nothing.
  virtual void release_taken() {}
};

using SourceOpener = std::function<Result<std::unique_ptr<MessageSource>>()>;

}  // namespace corvane::runs
