#include "imap_service/migration/imap_mail_session.h"

#include <deque>

#include <algorithm>
#include <cctype>
#include <future>
#include <map>

#include "platform/imap/client.h"

namespace corvane::migration {

namespace {

bool equals_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool can_be_opened(const imap::ListEntry& entry) {
  return std::none_of(entry.flags.begin(), entry.flags.end(), [](const std::string& f) {
    return equals_ignore_case(f, "\\Noselect") || equals_ignore_case(f, "\\NonExistent");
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

void write_params(const imap::Params& params, std::string& out) {
  for (const auto& [name, value] : params) {
    out += ' ';
    out += name;
    out += ' ';
    out += value;
  }
}

void write_structure(const imap::BodyStructure& s, std::string& out) {
  out += '(';
  out += s.type;
  out += ' ';
  out += s.subtype;
  write_params(s.params, out);
  if (s.id) out += ' ' + *s.id;
  if (s.description) out += ' ' + *s.description;
  if (!s.encoding.empty()) out += ' ' + s.encoding;
  if (s.disposition) out += ' ' + *s.disposition;
  write_params(s.disposition_params, out);
  for (const auto& part : s.parts) {
    out += ' ';
    write_structure(part, out);
  }
  out += ')';
}

class ImapMailSession : public MailSession {
 public:
  explicit ImapMailSession(std::unique_ptr<imap::ImapSession> session)
      : session_(std::move(session)), client_(dynamic_cast<imap::ImapClient*>(session_.get())) {}
  ~ImapMailSession() override { settle(); }

  Result<std::vector<FolderEntry>> list_folders() override {
    settle();
    auto listed = session_->list("", "*");
    if (!listed) return make_error(listed.error());
    std::vector<FolderEntry> entries;
    entries.reserve(listed->size());
    for (auto& e : *listed) entries.push_back(FolderEntry{std::move(e.name), can_be_opened(e)});
    return entries;
  }

  Status examine(const std::string& folder) override {
    settle();
    selected_.reset();
    auto info = session_->examine(folder);
    if (!info) return make_error(info.error());
    return {};
  }

  Result<std::vector<std::uint32_t>> uid_search(const std::string& criteria) override {
    settle();
    return session_->uid_search(criteria);
  }

  Result<std::optional<ScreeningAnswer>> fetch_screening(std::uint32_t uid) override {
    settle();
    auto records = session_->uid_fetch(std::to_string(uid), kScreeningItems);
    if (!records) return make_error(records.error());
    const imap::FetchRecord* r = record_for(*records, uid);
    if (!r) return std::optional<ScreeningAnswer>{};
    ScreeningAnswer answer{r->header, std::nullopt};
    if (r->body_structure) answer.body_structure_text = write_body_structure(*r->body_structure);
    return std::optional<ScreeningAnswer>(std::move(answer));
  }

  // Messages are fetched ahead, several per UID FETCH, on a helper thread
  // while the caller appends the ones before, so the source's answers and
  // the target's APPENDs overlap. At most two batches are held; a batch of
  // large messages makes the next one smaller. The session is used by one
  // thread at a time.
  Result<std::optional<SourceMessage>> fetch_message(std::uint32_t uid,
                                                     std::span<const std::uint32_t> upcoming) override {
    if (!ready_.count(uid) && ahead_.valid() &&
        std::find(ahead_uids_.begin(), ahead_uids_.end(), uid) != ahead_uids_.end()) {
      if (auto s = take_batch(); !s) return make_error(s.error());
    }
    if (!ready_.count(uid)) {
      settle();
      auto batch = fetch_batch({uid});
      if (!batch) return make_error(batch.error());
      keep(std::move(*batch));
    }
    std::optional<SourceMessage> result = std::move(ready_[uid]);
    ready_.erase(uid);
    if (!ahead_.valid()) start_batch(upcoming);
    return result;
  }

  Status create_folder(const std::string& name) override {
    settle();
    return session_->create(name);
  }

  Status append(const std::string& folder, const std::string& bytes, const std::vector<std::string>& flags,
                const std::string& internal_date) override {
    settle();
    std::optional<std::string> date;
    if (!internal_date.empty()) date = internal_date;
    return session_->append(folder, bytes, flags, date);
  }

  // APPENDs are pipelined: several are in flight while the loop goes on.
  Status start_append(const std::string& folder, const std::string& bytes, const std::vector<std::string>& flags,
                      const std::string& internal_date) override {
    if (!client_) return MailSession::start_append(folder, bytes, flags, internal_date);
    settle();
    select_for_appends(folder);
    std::optional<std::string> date;
    if (!internal_date.empty()) date = internal_date;
    auto tag = client_->send_append(folder, bytes, flags, date);
    if (!tag) return make_error(tag.error());
    in_flight_.push_back(std::move(*tag));
    return {};
  }

  Status finish_append() override {
    if (!client_) return MailSession::finish_append();
    if (in_flight_.empty()) return make_error("No APPEND in flight");
    std::string tag = std::move(in_flight_.front());
    in_flight_.pop_front();
    return client_->await_completion(tag);
  }

  Status logout() override {
    settle();
    auto outcome = session_->logout();
    if (!outcome) return make_error(outcome.error());
    return {};
  }

 private:
  struct Batch {
    std::vector<std::uint32_t> uids;
    std::vector<imap::FetchRecord> records;
  };

  Result<Batch> fetch_batch(std::vector<std::uint32_t> uids) {
    std::string set;
    for (auto u : uids) set += (set.empty() ? "" : ",") + std::to_string(u);
    auto records = session_->uid_fetch(set, kMessageItems);
    if (!records) return make_error(records.error());
    return Batch{std::move(uids), std::move(records.value())};
  }

  // Files the records of a batch by the UIDs asked for; a UID without a
  // record that carries its body is kept as "no body".
  void keep(Batch batch) {
    std::size_t bytes = 0;
    for (auto u : batch.uids) ready_[u] = std::nullopt;
    for (auto& r : batch.records) {
      if (!r.uid || !r.message || !ready_.count(*r.uid) || ready_[*r.uid]) continue;
      bytes += r.message->size();
      ready_[*r.uid] = SourceMessage{std::move(*r.message), r.flags.value_or(std::vector<std::string>{}),
                                     r.internal_date.value_or(std::string{})};
    }
    const std::size_t average = batch.uids.empty() ? 0 : bytes / batch.uids.size();
    batch_size_ = std::clamp<std::size_t>(average ? kBatchBytes / average : kMaxBatch, 1, kMaxBatch);
  }

  // Selects the folder APPENDs go to: a server keeps a selected mailbox
  // open, where it would open and close it for each APPEND otherwise. A
  // failing SELECT is left to the APPEND to report.
  void select_for_appends(const std::string& folder) {
    if (selected_ == folder) return;
    selected_ = folder;
    (void)session_->select(folder);
  }

  void start_batch(std::span<const std::uint32_t> upcoming) {
    ahead_uids_.clear();
    for (auto u : upcoming) {
      if (ahead_uids_.size() >= batch_size_) break;
      if (!ready_.count(u)) ahead_uids_.push_back(u);
    }
    if (ahead_uids_.empty()) return;
    ahead_ = std::async(std::launch::async, [this, uids = ahead_uids_] { return fetch_batch(uids); });
  }

  Status take_batch() {
    auto batch = ahead_.get();
    ahead_ = {};
    if (!batch) return make_error(batch.error());
    keep(std::move(*batch));
    return {};
  }

  // Waits for a fetch still running ahead and drops what was fetched ahead.
  void settle() {
    if (ahead_.valid()) ahead_.wait(), ahead_ = {};
    ready_.clear();
  }

  static constexpr std::size_t kMaxBatch = 16;
  static constexpr std::size_t kBatchBytes = 2 * 1024 * 1024;

  std::unique_ptr<imap::ImapSession> session_;
  imap::ImapClient* client_;  // the session, when it is our client (it pipelines)
  std::deque<std::string> in_flight_;  // tags of APPENDs not yet finished
  std::future<Result<Batch>> ahead_;
  std::vector<std::uint32_t> ahead_uids_;
  std::map<std::uint32_t, std::optional<SourceMessage>> ready_;  // fetched ahead, not yet taken
  std::size_t batch_size_ = kMaxBatch;
  std::optional<std::string> selected_;  // the folder selected for APPENDs
};

}  // namespace

std::string write_body_structure(const imap::BodyStructure& structure) {
  std::string out;
  write_structure(structure, out);
  return out;
}

std::unique_ptr<MailSession> make_imap_mail_session(std::unique_ptr<imap::ImapSession> session) {
  return std::make_unique<ImapMailSession>(std::move(session));
}

}  // namespace corvane::migration
