#pragma once
// The migration's view of a signed-in mail session, like a store of a
// synchronisation engine: the loop knows only these operations, so it runs the
// same against the IMAP client and against a recording store in tests.
// Pipelining and prefetching are properties of the implementation.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imap_service/runs/message_screening.h"
#include "platform/imap/search_criteria.h"
#include "platform/result.h"

namespace corvane::migration {

using runs::ScreeningAnswer;

// One entry of the folder list (LIST "" "*").
struct FolderEntry {
  std::string name;
  // False for entries marked \Noselect or \NonExistent.
  bool selectable = true;
};

// A whole message as the source holds it: its bytes exactly as sent, its
// flags and its internal date (IMAP date-time text, empty when unknown).
struct SourceMessage {
  std::string bytes;
  std::vector<std::string> flags;
  std::string internal_date;
};

class MailSession {
 public:
  virtual ~MailSession() = default;

  virtual Result<std::vector<FolderEntry>> list_folders() = 0;
  // Opens a folder read-only (EXAMINE).
  virtual Status examine(const std::string& folder) = 0;
  virtual Result<std::vector<std::uint32_t>> uid_search(const imap::SearchCriteria& criteria) = 0;
  // Header section and body structure of one message; nothing when the
  // answer holds no record for the UID.
  virtual Result<std::optional<ScreeningAnswer>> fetch_screening(std::uint32_t uid) = 0;
  // The whole message without changing its flags; nothing when the answer
  // holds no body for the UID. `upcoming` names the UIDs the loop will ask
  // for next, so an implementation may start fetching them early.
  virtual Result<std::optional<SourceMessage>> fetch_message(std::uint32_t uid,
                                                             std::span<const std::uint32_t> upcoming) = 0;
  // The character that separates the levels of folder names (LIST "" ""):
  // none for a server without a hierarchy. This form answers "/".
  virtual Result<std::optional<char>> hierarchy_delimiter() { return std::optional<char>('/'); }
  virtual Status create_folder(const std::string& name) = 0;
  // APPEND with the given flags and internal date (none when empty).
  virtual Status append(const std::string& folder, const std::string& bytes,
                        const std::vector<std::string>& flags, const std::string& internal_date) = 0;
  // LOGOUT; a BYE answer counts as success.
  virtual Status logout() = 0;

  // APPEND without waiting for the answer; the message is moved in, so an
  // implementation may hold it (a group of APPENDs keeps its messages until
  // the server has answered, to send them again one at a time when the
  // group is refused). finish_append() gives the outcome of the oldest
  // APPEND started and not yet finished, in order, sending first whatever is
  // still held. This form answers each at once.
  virtual Status start_append(const std::string& folder, SourceMessage message) {
    appended_.push_back(append(folder, message.bytes, message.flags, message.internal_date));
    return {};
  }
  virtual Status finish_append() {
    if (appended_.empty()) return make_error("No APPEND in flight");
    Status s = std::move(appended_.front());
    appended_.pop_front();
    return s;
  }
  // After a refusal: nothing more is sent. What is in flight still
  // finishes; what was held and not yet sent finishes as not sent.
  virtual void stop_sending() {}
  // How many APPENDs may be in flight at once.
  virtual std::size_t append_window() const { return 16; }

 private:
  std::deque<Status> appended_;
};

using SessionOpener = std::function<Result<std::unique_ptr<MailSession>>()>;

}  // namespace corvane::migration
