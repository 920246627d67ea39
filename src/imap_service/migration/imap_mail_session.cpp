#include "imap_service/migration/imap_mail_session.h"

#include <deque>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "imap_service/migration/fetch_stream.h"
#include "imap_service/runs/message_screening.h"
#include "platform/ascii_case.h"
#include "platform/imap/quoting.h"
#include "platform/log/log.h"

namespace corvane::migration {

namespace {

bool can_be_opened(const imap::ListEntry& entry) {
  return std::none_of(entry.flags.begin(), entry.flags.end(), [](const std::string& f) {
    return ascii::iequals(f, "\\Noselect") || ascii::iequals(f, "\\NonExistent");
  });
}

// The record that answers for `uid`; a server may add unsolicited FETCH
// records (flag changes of other messages) to the answer.
const imap::FetchRecord* record_for(const std::vector<imap::FetchRecord>& records, std::uint32_t uid) {
  for (const auto& r : records) {
    if (r.uid && *r.uid == uid) return &r;
  }
  return nullptr;
}

class ImapMailSession : public MailSession {
 public:
  explicit ImapMailSession(std::unique_ptr<imap::ImapSession> session)
      : session_(std::move(session)) {}
  // A run that ends early (a stop) does not wait for what is on its way:
  // the stream, ended first, shuts the connection.
  ~ImapMailSession() override { stream_.reset(); }

  Result<std::vector<FolderEntry>> list_folders() override {
    settle();
    auto listed = session_->list("", "*");
    if (!listed) return listed.failure();
    std::vector<FolderEntry> entries;
    entries.reserve(listed->size());
    for (auto& e : *listed) entries.push_back(FolderEntry{std::move(e.name), can_be_opened(e)});
    return entries;
  }

  Status examine(const std::string& folder) override {
    settle();
    // UIDs name messages of one folder: what was fetched ahead for the
    // folder before is of no use now.
    ready_.clear();
    sizes_.clear();
    selected_.reset();
    auto info = session_->examine(folder);
    if (!info) return info.failure();
    return {};
  }

  Result<std::vector<std::uint32_t>> uid_search(const imap::SearchCriteria& criteria) override {
    settle();
    return session_->uid_search(criteria);
  }

  Result<std::optional<ScreeningAnswer>> fetch_screening(std::uint32_t uid) override {
    settle();
    auto records = session_->uid_fetch(std::to_string(uid), kScreeningItems);
    if (!records) return records.failure();
    const imap::FetchRecord* r = record_for(*records, uid);
    if (!r) return std::optional<ScreeningAnswer>{};
    ScreeningAnswer answer{r->header, std::nullopt};
    if (r->body_structure) answer.body_structure_text = runs::write_body_structure(*r->body_structure);
    return std::optional<ScreeningAnswer>(std::move(answer));
  }

  // Messages are fetched ahead on a stream of their own (several UID FETCH
  // in flight on a helper thread) while the caller appends the ones before,
  // so the source's answers and the target's APPENDs overlap. The session
  // is used by one thread at a time: every other command first waits for
  // what the stream has in flight.
  Result<std::optional<SourceMessage>> fetch_message(std::uint32_t uid,
                                                     std::span<const std::uint32_t> upcoming) override {
    if (stream_ && stream_->covers(uid)) {
      // A message whose UID FETCH failed is fetched again on its own below,
      // and that fetch reports its own failure.
      if (auto taken = stream_->take(uid)) return std::move(*taken);
    }
    settle();
    if (!ready_.count(uid)) {
      auto batch = fetch_batch({uid});
      if (!batch) return batch.failure();
      keep(std::move(*batch));
    }
    std::optional<SourceMessage> result = std::move(ready_[uid]);
    ready_.erase(uid);
    start_stream(upcoming);
    return result;
  }

  Result<std::optional<char>> hierarchy_delimiter() override {
    settle();
    // An empty pattern asks for the delimiter and the root, nothing else.
    auto listed = session_->list("", "\"\"");
    if (!listed) return listed.failure();
    for (const auto& e : *listed) {
      if (!e.delimiter) return std::optional<char>{};
      if (e.delimiter->size() == 1) return std::optional<char>(e.delimiter->front());
    }
    return make_error("The server did not give its hierarchy delimiter");
  }

  Status create_folder(const std::string& name) override {
    settle();
    if (auto s = send_group(); !s) return s;
    return session_->create(name);
  }

  Status append(const std::string& folder, const std::string& bytes, const std::vector<std::string>& flags,
                const std::string& internal_date) override {
    settle();
    if (auto s = send_group(); !s) return s;
    std::optional<std::string> date;
    if (!internal_date.empty()) date = internal_date;
    return session_->append(folder, bytes, flags, date);
  }

  // APPENDs are pipelined: several are in flight while the loop goes on.
  // Where the server offers MULTIAPPEND, messages of one folder go out in
  // groups, each group one APPEND command.
  Status start_append(const std::string& folder, SourceMessage message) override {
    if (stopped_) return make_error("Not sent: an earlier APPEND was refused");
    settle();
    if (auto s = select_for_appends(folder); !s) return s;
    auto grouped = session_->supports("MULTIAPPEND");
    if (!grouped) return grouped.failure();
    if (!*grouped || message.bytes.size() > kGroupBytes) {
      if (auto s = send_group(); !s) return s;
      auto tag = session_->send_append(folder, message.bytes, message.flags, date_of(message));
      if (!tag) return tag.failure();
      in_flight_.push_back(InFlight{std::move(*tag), nullptr, 0});
      return {};
    }
    if (group_ && (group_->folder != folder || group_->messages.size() >= kGroupCount ||
                   group_->bytes + message.bytes.size() > kGroupBytes)) {
      if (auto s = send_group(); !s) return s;
    }
    if (!group_) {
      auto tag = session_->begin_append_group(folder);
      if (!tag) return tag.failure();
      group_ = std::make_shared<Group>();
      group_->tag = std::move(*tag);
      group_->folder = folder;
    }
    // A group the server ended early (it refused it before all of it was
    // sent) still holds this message: it goes out again on its own.
    auto added = session_->add_to_append_group(message.bytes, message.flags, date_of(message));
    if (!added) return added.failure();
    group_->bytes += message.bytes.size();
    group_->messages.push_back(std::move(message));
    in_flight_.push_back(InFlight{group_->tag, group_, group_->messages.size() - 1});
    if (!*added) group_.reset();
    return {};
  }

  Status finish_append() override {
    if (in_flight_.empty()) return make_error("No APPEND in flight");
    InFlight next = std::move(in_flight_.front());
    in_flight_.pop_front();
    if (!next.group) return session_->await_completion(next.tag);
    Group& group = *next.group;
    if (next.group == group_) {
      if (auto s = send_group(); !s) return s;
    }
    if (!group.outcome) group.outcome = session_->await_completion(group.tag);
    SourceMessage message = std::move(group.messages[next.index]);
    group.messages[next.index] = {};
    if (*group.outcome) return {};
    // The server stores all of a group or none of it: a refused group's
    // messages go again one at a time, so each gets its own answer.
    if (stopped_) return make_error("Not sent: an earlier APPEND was refused");
    if (auto s = send_group(); !s) return s;
    return session_->append(group.folder, message.bytes, message.flags, date_of(message));
  }

  void stop_sending() override { stopped_ = true; }

  std::size_t append_window() const override {
    const bool grouped = session_->has_capability("MULTIAPPEND");
    return grouped ? kGroupCount * kGroupsInFlight : kSinglesInFlight;
  }

  Status logout() override {
    settle();
    (void)send_group();
    auto outcome = session_->logout();
    if (!outcome) return outcome.failure();
    return {};
  }

 private:
  struct Batch {
    std::vector<std::uint32_t> uids;
    std::vector<imap::FetchRecord> records;
  };

  // A group of APPENDs sent as one command; its messages are held until the
  // server has answered.
  struct Group {
    std::string tag;
    std::string folder;
    std::vector<SourceMessage> messages;
    std::size_t bytes = 0;
    std::optional<Status> outcome;
  };
  struct InFlight {
    std::string tag;
    std::shared_ptr<Group> group;  // null for a single APPEND
    std::size_t index = 0;         // the message's place in its group
  };

  static std::optional<std::string> date_of(const SourceMessage& m) {
    if (m.internal_date.empty()) return std::nullopt;
    return m.internal_date;
  }

  // Ends the group being written, if any.
  Status send_group() {
    if (!group_) return {};
    group_.reset();
    return session_->end_append_group();
  }

  Result<Batch> fetch_batch(std::vector<std::uint32_t> uids) {
    auto records = session_->uid_fetch(imap::uid_set(uids), kMessageItems);
    if (!records) return records.failure();
    return Batch{std::move(uids), std::move(records.value())};
  }

  // Files the records of a batch by the UIDs asked for; a UID without a
  // record that carries its body is kept as "no body".
  void keep(Batch batch) {
    for (auto u : batch.uids) ready_[u] = std::nullopt;
    for (auto& r : batch.records) {
      if (!r.uid || !r.message || !ready_.count(*r.uid) || ready_[*r.uid]) continue;
      ready_[*r.uid] = SourceMessage{std::move(*r.message), r.flags.value_or(std::vector<std::string>{}),
                                     r.internal_date.value_or(std::string{})};
    }
  }

  // Selects the folder APPENDs go to: a server keeps a selected mailbox
  // open, where it would open and close it for each APPEND otherwise. A
  // folder the server will not select (one that only takes insertions)
  // still takes the APPENDs, whose answers then decide; a lost connection
  // ends the run with its own text.
  Status select_for_appends(const std::string& folder) {
    if (selected_ == folder) return {};
    if (auto s = send_group(); !s) return s;
    selected_ = folder;
    auto info = session_->select(folder);
    if (info) return {};
    if (!session_->connected()) return info.failure();
    log::write(log::Level::Warn, log::kMailTarget,
               fmt::format("Folder {} could not be selected ({}); messages are appended to it unselected.",
                           folder, info.error()));
    return {};
  }

  // The stream takes UIDs in ascending order, as a search answers them;
  // others are fetched one at a time.
  void start_stream(std::span<const std::uint32_t> upcoming) {
    if (stream_) return;
    if (std::adjacent_find(upcoming.begin(), upcoming.end(), std::greater_equal<>()) != upcoming.end()) return;
    std::vector<std::uint32_t> wanted;
    for (auto u : upcoming)
      if (!ready_.count(u)) wanted.push_back(u);
    if (!wanted.empty()) stream_ = std::make_unique<FetchStream>(*session_, std::move(wanted), sizes_);
  }

  // Waits for what the stream has in flight and keeps what arrived.
  void settle() {
    if (!stream_) return;
    for (auto& [uid, message] : stream_->finish()) ready_[uid] = std::move(message);
    stream_.reset();
  }

  static constexpr std::size_t kSinglesInFlight = 16;
  static constexpr std::size_t kGroupCount = 32;
  static constexpr std::size_t kGroupBytes = 4 * 1024 * 1024;
  static constexpr std::size_t kGroupsInFlight = 2;

  std::unique_ptr<imap::ImapSession> session_;
  std::deque<InFlight> in_flight_;  // APPENDs started and not yet finished, in order
  std::shared_ptr<Group> group_;    // the group being written
  bool stopped_ = false;
  std::unique_ptr<FetchStream> stream_;  // the folder's messages on their way
  std::map<std::uint32_t, std::optional<SourceMessage>> ready_;  // fetched, not yet taken
  std::map<std::uint32_t, std::uint64_t> sizes_;  // RFC822.SIZE of the folder's messages; the stream's while it runs
  std::optional<std::string> selected_;  // the folder selected for APPENDs
};

}  // namespace

std::unique_ptr<MailSession> make_imap_mail_session(std::unique_ptr<imap::ImapSession> session) {
  return std::make_unique<ImapMailSession>(std::move(session));
}

}  // namespace corvane::migration
