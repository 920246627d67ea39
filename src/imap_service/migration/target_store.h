#pragma once
// The migration's view of its signed-in target: the folder layout,
// CREATE, and APPEND with its pipelined and grouped forms. The loop knows
// only these operations, so it runs the same against the IMAP target and
// against a recording store in tests. Pipelining and grouping are
// properties of the implementation.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imap_service/migration/message_key.h"
#include "imap_service/runs/message_source.h"
#include "platform/result.h"

namespace corvane::migration {

using runs::SourceMessage;
// A message handed to the target: held, not copied, by each layer that may
// have to send it again (after a refused group, after a lost connection)
// until the target has answered for it.
using HeldMessage = std::shared_ptr<const SourceMessage>;

// How much may be in flight at once: APPENDs started and not yet finished,
// and the bytes of their messages. A message larger than `bytes` goes out
// alone, with nothing else in flight.
// The most messages any target store keeps in flight at once.
constexpr std::size_t kMostMessagesInFlight = 2000;

struct AppendWindow {
  std::size_t messages = 16;
  std::uint64_t bytes = std::uint64_t{8} << 20;
};

class TargetStore {
 public:
  virtual ~TargetStore() = default;

  // How the target lays out its folder names: personal prefix and
  // hierarchy delimiter (session::read_folder_layout). This form answers
  // "/" without a prefix.
  virtual Result<session::FolderLayout> folder_layout() { return session::FolderLayout{}; }
  virtual Status create_folder(const std::string& name) = 0;
  // CREATE without waiting for the answer, which is read before the next
  // one the store waits for; a refusal (a folder that exists already)
  // counts as done. Fails only when the connection is lost. This form
  // waits.
  virtual Status start_create(const std::string& name) { return unless_lost(create_folder(name)); }
  // CREATE of the folder the APPENDs that follow go to, and its opening
  // for them, sent together without waiting: those APPENDs go right
  // behind. A CREATE refused counts as done; a folder that will not be
  // opened still takes the APPENDs, whose answers then decide. Fails only
  // when the connection is lost. This form waits for the CREATE.
  virtual Status open_folder(const std::string& name) { return unless_lost(create_folder(name)); }
  // APPEND with the given flags and internal date (none when empty).
  virtual Status append(const std::string& folder, const std::string& bytes,
                        const std::vector<std::string>& flags, const std::string& internal_date) = 0;
  // LOGOUT; a BYE answer counts as success.
  virtual Status logout() = 0;

  // APPEND without waiting for the answer; an implementation may hold the
  // message (a group of APPENDs keeps its messages until the server has
  // answered, to send them again one at a time when the group is refused). finish_append() gives the outcome of the oldest
  // APPEND started and not yet finished, in order, sending first whatever is
  // still held. This form answers each at once.
  virtual Status start_append(const std::string& folder, HeldMessage message) {
    appended_.push_back(append(folder, message->bytes, message->flags, message->internal_date));
    return {};
  }
  virtual Status finish_append() {
    if (appended_.empty()) return make_error("No APPEND in flight");
    Status s = std::move(appended_.front());
    appended_.pop_front();
    return s;
  }
  // Sends what the store holds back (an APPEND group still open) without
  // waiting for its answer. Fails only when the connection is lost. This
  // form holds nothing back.
  virtual Status send_held() { return {}; }
  // After a refusal: nothing more is sent. What is in flight still
  // finishes; what was held and not yet sent finishes as not sent.
  virtual void stop_sending() {}
  virtual AppendWindow append_window() const { return {}; }
  // Whether the APPEND of a message waits a round trip for the server's
  // go-ahead before the message can go (a server without LITERAL+), so
  // that one connection carries at most one such message per round trip.
  // This form does not wait.
  virtual bool waits_for_go_ahead() const { return false; }
  // The largest message the folder takes, where the target says (its
  // APPENDLIMIT). This form says nothing.
  virtual Result<std::optional<std::uint64_t>> append_limit(const std::string&) {
    return std::optional<std::uint64_t>{};
  }

  // Reads the answers of the folder openings sent without waiting. Fails
  // only when the connection is lost. This form sends none.
  virtual Status read_openings() { return {}; }
  // The openings (CREATE or SELECT) this connection sent that the target
  // refused for now (busy, rate-limited), by folder, each with its refusal:
  // the connection is to be opened again after a pause and those sent
  // again. This form has none.
  virtual const std::map<std::string, Error>& openings_refused_for_now() const {
    static const std::map<std::string, Error> none;
    return none;
  }

  // How many messages the folder held when this connection opened it for
  // its APPENDs, before the first of them; nothing when not known. This
  // form does not know.
  virtual std::optional<long long> count_at_select(const std::string&) const { return std::nullopt; }
  // What a target opened again after a lost connection is asked, to find
  // out which APPENDs in flight it stored. Asked only while no APPEND is in
  // flight. How many messages the folder holds; nothing when the target
  // does not tell. This form does not tell.
  virtual Result<std::optional<long long>> message_count(const std::string&) { return std::optional<long long>{}; }
  // The keys of the folder's last `count` messages (all of them when it
  // holds fewer), oldest first. Asked only while no APPEND is in flight.
  // This form cannot tell.
  virtual Result<std::vector<MessageKey>> newest_keys(const std::string&, std::size_t) {
    return make_error("The target cannot look up its folders");
  }

 private:
  static Status unless_lost(Status s) {
    if (!s && s.failure().connection_lost()) return s;
    return {};
  }

  std::deque<Status> appended_;
};

using TargetOpener = std::function<Result<std::unique_ptr<TargetStore>>()>;

}  // namespace corvane::migration
