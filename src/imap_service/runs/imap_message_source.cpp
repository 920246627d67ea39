#include "imap_service/runs/imap_message_source.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_set>

#include "imap_service/runs/fetch_stream.h"
#include "platform/imap/quoting.h"

namespace corvane::runs {

namespace {

// Only the records of the UIDs asked for count, each once: a server may add
// unsolicited FETCH records (flag changes of other messages) to an answer.
class WantedUids {
 public:
  explicit WantedUids(std::span<const std::uint32_t> uids) : uids_(uids.begin(), uids.end()) {}
  bool take(const imap::FetchRecord& record) { return record.uid && uids_.erase(*record.uid) > 0; }
  bool wanted(std::uint32_t uid) const { return uids_.count(uid) > 0; }

 private:
  std::unordered_set<std::uint32_t> uids_;
};

SourceMessage message_of(imap::FetchRecord& record) {
  return SourceMessage{std::move(*record.message), record.flags.value_or(std::vector<std::string>{}),
                       record.internal_date.value_or(std::string{})};
}

class ImapMessageSource : public MessageSource {
 public:
  explicit ImapMessageSource(std::unique_ptr<imap::ImapSession> session) : session_(std::move(session)) {}
  // A run that ends early (a stop) does not wait for what is on its way:
  // the stream, ended first, shuts the connection.
  ~ImapMessageSource() override { stream_.reset(); }

  Result<std::vector<FolderEntry>> list_folders() override {
    settle();
    auto listed = session_->list("", "*");
    if (!listed) return listed.failure();
    std::vector<FolderEntry> entries;
    entries.reserve(listed->size());
    for (auto& e : *listed) entries.push_back(FolderEntry{std::move(e.name), std::move(e.flags)});
    return entries;
  }

  Result<session::FolderLayout> folder_layout() override {
    settle();
    return session::read_folder_layout(*session_);
  }

  Status examine(const std::string& folder) override {
    settle();
    // UIDs name messages of one folder: what was fetched ahead for the
    // folder before is of no use now.
    ready_.clear();
    sizes_.clear();
    uid_validity_.reset();
    auto info = session_->examine(folder);
    if (!info) return info.failure();
    uid_validity_ = info->uid_validity;
    return {};
  }

  std::optional<std::uint32_t> uid_validity() const override { return uid_validity_; }

  Result<std::vector<std::uint32_t>> uid_search(const imap::SearchCriteria& criteria) override {
    settle();
    return session_->uid_search(criteria);
  }

  Result<std::vector<ScreenedMessage>> fetch_screening(std::span<const std::uint32_t> uids,
                                                       const std::string& items) override {
    settle();
    auto records = session_->uid_fetch(imap::uid_set(uids), items);
    if (!records) return records.failure();
    WantedUids wanted(uids);
    std::vector<ScreenedMessage> answers;
    for (imap::FetchRecord& r : *records) {
      if (!wanted.take(r)) continue;
      ScreeningAnswer answer{std::move(r.header), std::nullopt};
      if (r.body_structure) answer.body_structure_text = write_body_structure(*r.body_structure);
      answers.push_back(ScreenedMessage{*r.uid, std::move(answer)});
    }
    return answers;
  }

  Status fetch_messages(std::span<const std::uint32_t> uids, const MessageFetch& fetch,
                        const MessageTaker& take) override {
    if (fetch.uids_per_command > 0) return fetch_in_groups(uids, fetch, take);
    for (std::size_t i = 0; i < uids.size(); ++i) {
      auto message = fetch_ahead(uids[i], uids.subspan(i + 1), fetch.items);
      if (!message) return message.failure();
      if (auto s = take(uids[i], std::move(*message)); !s) return s;
    }
    return {};
  }

  Status logout() override {
    settle();
    auto outcome = session_->logout();
    if (!outcome) return outcome.failure();
    return {};
  }

 private:
  // Fixed groups of UIDs, one UID FETCH each; the session may send the next
  // group's command while the one before is being read, and each record goes
  // on as it is read, so one message at a time is held.
  Status fetch_in_groups(std::span<const std::uint32_t> uids, const MessageFetch& fetch, const MessageTaker& take) {
    settle();
    std::vector<std::string> sets;
    for (std::size_t start = 0; start < uids.size(); start += fetch.uids_per_command) {
      sets.push_back(imap::uid_set(uids.subspan(start, std::min(fetch.uids_per_command, uids.size() - start))));
    }
    WantedUids wanted(uids);
    Status fetched = session_->uid_fetch_each_of(sets, fetch.items, [&](imap::FetchRecord&& record) -> Status {
      if (!wanted.take(record)) return {};
      std::optional<SourceMessage> message;
      if (record.message) message = message_of(record);
      return take(*record.uid, std::move(message));
    });
    if (!fetched) return fetched;
    for (auto uid : uids) {
      if (!wanted.wanted(uid)) continue;
      if (auto s = take(uid, std::nullopt); !s) return s;
    }
    return {};
  }

  // Messages are fetched ahead on a stream of their own (several UID FETCH
  // in flight on a helper thread) while the caller hands on the ones before,
  // so the source's answers and the caller's work overlap. The session is
  // used by one thread at a time: every other command first waits for what
  // the stream has in flight.
  Result<std::optional<SourceMessage>> fetch_ahead(std::uint32_t uid, std::span<const std::uint32_t> upcoming,
                                                   const std::string& items) {
    if (stream_ && stream_->covers(uid)) {
      // A message whose UID FETCH failed is fetched again on its own below,
      // and that fetch reports its own failure.
      if (auto taken = stream_->take(uid)) return std::move(*taken);
    }
    settle();
    if (!ready_.count(uid)) {
      const std::vector<std::uint32_t> one{uid};
      auto records = session_->uid_fetch(imap::uid_set(one), items);
      if (!records) return records.failure();
      keep(one, std::move(records.value()));
    }
    std::optional<SourceMessage> result = std::move(ready_[uid]);
    ready_.erase(uid);
    start_stream(upcoming, items);
    return result;
  }

  // Files the records of an answer by the UIDs asked for; a UID without a
  // record that carries its body is kept as "no body".
  void keep(const std::vector<std::uint32_t>& uids, std::vector<imap::FetchRecord> records) {
    for (auto u : uids) ready_[u] = std::nullopt;
    for (auto& r : records) {
      if (!r.uid || !r.message || !ready_.count(*r.uid) || ready_[*r.uid]) continue;
      ready_[*r.uid] = message_of(r);
    }
  }

  // The stream takes UIDs in ascending order, as a search answers them;
  // others are fetched one at a time.
  void start_stream(std::span<const std::uint32_t> upcoming, const std::string& items) {
    if (stream_) return;
    if (std::adjacent_find(upcoming.begin(), upcoming.end(), std::greater_equal<>()) != upcoming.end()) return;
    std::vector<std::uint32_t> wanted;
    for (auto u : upcoming)
      if (!ready_.count(u)) wanted.push_back(u);
    if (!wanted.empty()) stream_ = std::make_unique<FetchStream>(*session_, std::move(wanted), sizes_, items);
  }

  // Waits for what the stream has in flight and keeps what arrived.
  void settle() {
    if (!stream_) return;
    for (auto& [uid, message] : stream_->finish()) ready_[uid] = std::move(message);
    stream_.reset();
  }

  std::unique_ptr<imap::ImapSession> session_;
  std::unique_ptr<FetchStream> stream_;  // the folder's messages on their way
  std::map<std::uint32_t, std::optional<SourceMessage>> ready_;  // fetched, not yet taken
  std::optional<std::uint32_t> uid_validity_;  // of the folder examined last
  std::map<std::uint32_t, std::uint64_t> sizes_;  // RFC822.SIZE of the folder's messages; the stream's while it runs
};

}  // namespace

std::unique_ptr<MessageSource> make_imap_message_source(std::unique_ptr<imap::ImapSession> session) {
  return std::make_unique<ImapMessageSource>(std::move(session));
}

}  // namespace corvane::runs
