#include "imap_service/runs/imap_message_source.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_set>

#include <spdlog/fmt/fmt.h>

#include "imap_service/runs/fetch_stream.h"
#include "imap_service/runs/folder_count.h"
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

constexpr const char* kSizeItems = "(RFC822.SIZE)";

SourceMessage message_of(imap::FetchRecord& record) {
  return SourceMessage{std::move(*record.message), std::move(record.flags).value_or(std::vector<std::string>{}),
                       std::move(record.internal_date).value_or(std::string{})};
}

class ImapMessageSource : public MessageSource {
 public:
  explicit ImapMessageSource(std::unique_ptr<imap::ImapSession> session) : session_(std::move(session)) {}
  // A run that ends early (a stop) does not wait for what is on its way:
  // the stream, ended first, shuts the connection.
  ~ImapMessageSource() override {
    stream_.reset();
    ahead_.reset();
  }

  Result<std::vector<FolderEntry>> list_folders() override {
    if (auto s = quiet(); !s) return s.failure();
    auto listed = session_->list("", "*");
    if (!listed) return listed.failure();
    std::vector<FolderEntry> entries;
    entries.reserve(listed->size());
    for (auto& e : *listed) entries.push_back(FolderEntry{std::move(e.name), std::move(e.flags)});
    return entries;
  }

  // Only a server that offers SPECIAL-USE (or Gmail's XLIST) marks its
  // folders' use in LIST; one that cannot say is asked the list.
  bool lists_folder_use() override {
    for (const char* extension : {"SPECIAL-USE", "XLIST"}) {
      auto offered = session_->supports(extension);
      if (!offered || *offered) return true;
    }
    return false;
  }

  // Answered from the NAMESPACE sent with the first pass where there was one.
  Result<session::FolderLayout> folder_layout() override {
    if (auto s = quiet(); !s) return s.failure();
    if (!layout_query_) return session::read_folder_layout(*session_);
    const std::string tag = std::move(*layout_query_);
    layout_query_.reset();
    return session::read_folder_layout(*session_, session_->await_namespaces(tag));
  }

  // The EXAMINE goes out at once and its answer is read with the first
  // command after it, which goes out before that answer is waited for.
  Status examine(const std::string& folder) override {
    hint_.reset();
    settle();
    if (ahead_ && !ahead_->examined && ahead_->folder == folder) {
      // Sent ahead: its answer is taken with the folder's first fetch.
      Status before = opened();
      drop_sent_sizes();
      if (!before) return before;
      take_up_ahead();
      return {};
    }
    if (auto s = quiet(); !s) return s;
    forget_folder();
    reopen_ = false;
    folder_ = folder;
    auto tag = session_->send_examine_kept(folder);
    if (!tag) return tag.failure();
    opening_ = std::move(tag.value());
    return {};
  }

  std::optional<std::uint32_t> uid_validity() const override { return uid_validity_; }

  std::vector<imap::FolderSearchOutcome> examine_and_search(const std::vector<imap::FolderSearch>& folders) override {
    if (auto s = quiet(); !s) {
      imap::FolderSearchOutcome failed;
      failed.opened = s.failure();
      return std::vector<imap::FolderSearchOutcome>(folders.size(), failed);
    }
    // Which folder is open afterwards is nobody's business: the second
    // pass examines each again.
    forget_folder();
    reopen_ = false;
    ask_layout();
    return session_->examine_and_search(folders);
  }

  Result<std::vector<std::uint32_t>> uid_search(const imap::SearchCriteria& criteria) override {
    if (auto s = in_folder_answered(); !s) return s.failure();
    return session_->uid_search(criteria);
  }

  Result<std::vector<ScreenedMessage>> fetch_screening(std::span<const std::uint32_t> uids,
                                                       const std::string& items) override {
    settle();
    auto records = fetch_now(imap::uid_set(uids), items);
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

  // A fetch that ends well sends the next folder's opening now where it
  // did not go out behind the last fetch, and a stream of that folder
  // starts reading while the caller finishes this one.
  Status fetch_messages(std::span<const std::uint32_t> uids, const MessageFetch& fetch,
                        const MessageTaker& take) override {
    if (Status s = fetch_folder(uids, fetch, take); !s) return s;
    settle();
    send_hinted();
    read_ahead();
    return {};
  }

  // The next folder's EXAMINE and its first sizes (for a stream of
  // messages held ahead, its first message too) go out right behind the
  // last UID FETCH of the folder in hand; the walk's examine() and first
  // fetch of the same UIDs take them up. The answers of the folder in hand
  // come first and are read first.
  void expect_folder(const std::string& folder, std::span<const std::uint32_t> uids,
                     const MessageFetch& fetch) override {
    settle();
    hint_.reset();
    if (uids.empty()) return;
    std::vector<std::uint32_t> wanted(uids.begin(), uids.end());
    // A stream starts with two messages at least, in ascending order.
    if (fetch.ahead == MessageFetch::Ahead::Held && (wanted.size() < 2 || !ascending(wanted))) return;
    hint_ = Hint{folder, std::move(wanted), fetch};
  }

  void release_taken() override {
    if (stream_) stream_->release_taken();
  }

  Status logout() override {
    // A folder that would not open does not keep the session from ending.
    (void)quiet();
    auto outcome = session_->logout();
    if (!outcome) return outcome.failure();
    return {};
  }

 private:
  Status fetch_folder(std::span<const std::uint32_t> uids, const MessageFetch& fetch, const MessageTaker& take) {
    if (fetch.ahead == MessageFetch::Ahead::InConnection) return fetch_in_connection(uids, fetch, take);
    for (std::size_t i = 0; i < uids.size(); ++i) {
      auto message = fetch_ahead(uids[i], uids.subspan(i + 1), fetch);
      if (!message) return message.failure();
      if (auto s = same_validity(fetch); !s) return s;
      if (auto s = take(uids[i], std::move(*message)); !s) return s;
    }
    return {};
  }

  // UIDs found under another UIDVALIDITY name other messages now (a server
  // may renew a folder at every read-only EXAMINE): nothing more of them is
  // asked for or handed on.
  Status same_validity(const MessageFetch& fetch) const {
    if (!fetch.uid_validity || !uid_validity_ || *uid_validity_ == *fetch.uid_validity) return {};
    return make_error(fmt::format("The source folder {} was renewed (UIDVALIDITY {}, before {})", folder_,
                                  *uid_validity_, *fetch.uid_validity),
                      ErrorKind::Folder);
  }

  // Runs `fetch` (the UID FETCH commands of `uids`), each record of a UID
  // asked for handed on as it is read, then the UIDs no record carried a
  // body for, as nothing.
  Status hand_on_each(std::span<const std::uint32_t> uids, const MessageTaker& take,
                      const std::function<Status(const imap::FetchRecordSink&)>& fetch) {
    WantedUids wanted(uids);
    Status fetched = fetch([&](imap::FetchRecord&& record) -> Status {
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

  // The sizes of a slice of UIDs first (with the folder's EXAMINE when it
  // is still to be answered), then its messages in UID FETCH commands of a
  // few MiB, as many in flight as fit in the bytes ahead; a slice at a time,
  // so what is known of the sizes stays small whatever the folder's count.
  // The next folder's opening goes out behind the last slice's last command.
  Status fetch_in_connection(std::span<const std::uint32_t> uids, const MessageFetch& fetch,
                             const MessageTaker& take) {
    settle();
    const FetchBounds bounds;
    const std::uint64_t ahead = fetch.bytes_ahead > 0 ? fetch.bytes_ahead : bounds.window_bytes;
    for (std::size_t from = 0; from < uids.size(); from += bounds.sizes_ahead) {
      const auto slice = uids.subspan(from, std::min(bounds.sizes_ahead, uids.size() - from));
      // One message comes alone whatever its size.
      UidSizes sizes;
      if (slice.size() > 1) {
        auto records = fetch_now(sizes_set(slice), kSizeItems);
        if (!records) return records.failure();
        for (const imap::FetchRecord& r : *records)
          if (r.uid && r.size) sizes.set(*r.uid, *r.size);
      } else if (auto s = in_folder_answered(); !s) {
        return s;
      }
      // The folder's EXAMINE is answered by now, before any body is asked for.
      if (auto s = same_validity(fetch); !s) return s;
      std::vector<imap::ImapSession::WeighedSet> sets;
      std::vector<std::uint32_t> batch;
      std::uint64_t batch_bytes = 0;
      const auto close_batch = [&] {
        if (batch.empty()) return;
        sets.push_back({imap::uid_ranges(batch), batch_bytes});
        batch.clear();
        batch_bytes = 0;
      };
      for (auto uid : slice) {
        const std::uint64_t* known = sizes.find(uid);
        const std::uint64_t size = known ? *known : 0;
        // UID ranges name ascending UIDs: one that does not ascend starts a command.
        if (!bounds.joins_batch(batch.size(), batch_bytes, size) || (!batch.empty() && uid <= batch.back())) {
          close_batch();
        }
        batch.push_back(uid);
        batch_bytes += size;
      }
      close_batch();
      imap::AfterLastSent then;
      if (from + slice.size() == uids.size() && hint_) then = [this] { send_hinted(); };
      Status fetched = hand_on_each(slice, take, [&](const imap::FetchRecordSink& sink) {
        return session_->uid_fetch_each_within(sets, fetch.items, ahead, sink, then);
      });
      if (!fetched) return fetched;
    }
    return {};
  }

  // Messages are fetched ahead on a stream of their own (several UID FETCH
  // in flight on a helper thread) while the caller hands on the ones before,
  // so the source's answers and the caller's work overlap. The session is
  // used by one thread at a time: every other command first waits for what
  // the stream has in flight.
  Result<std::optional<SourceMessage>> fetch_ahead(std::uint32_t uid, std::span<const std::uint32_t> upcoming,
                                                   const MessageFetch& fetch) {
    if (stream_ && stream_->covers(uid)) {
      // A message whose UID FETCH failed is fetched again on its own below,
      // and that fetch reports its own failure.
      if (auto taken = stream_->take(uid)) return std::move(*taken);
    }
    settle();
    // The folder's first stream starts with this message, so its first
    // answer is on its way with the EXAMINE's.
    if (!streamed_ && !ready_.count(uid) && start_stream(uid, upcoming, fetch)) {
      if (stream_->opening_failure()) {
        Error failure = *stream_->opening_failure();
        (void)stream_->finish();  // what came after the refusal is no message of this folder
        stream_.reset();
        return failure;
      }
      if (auto taken = stream_->take(uid)) return std::move(*taken);
      settle();
    }
    if (!ready_.count(uid)) {
      const std::vector<std::uint32_t> one{uid};
      auto records = fetch_now(imap::uid_set(one), fetch.items);
      if (!records) return records.failure();
      keep(one, std::move(records.value()));
    }
    std::optional<SourceMessage> result = std::move(ready_[uid]);
    ready_.erase(uid);
    if (!upcoming.empty()) start_stream(std::nullopt, upcoming, fetch);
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

  // A stream for `first` (when given) and the UIDs of `upcoming` not
  // fetched yet, when they ascend, as a search answers them; others are
  // fetched one at a time. The folder's EXAMINE, when its answer is still
  // to come, is read once the stream's first commands are out. The next
  // folder's opening, when the walk has named it, goes out behind the
  // stream's last command.
  bool start_stream(std::optional<std::uint32_t> first, std::span<const std::uint32_t> upcoming,
                    const MessageFetch& fetch) {
    if (stream_) return false;
    std::vector<std::uint32_t> wanted;
    if (first) wanted.push_back(*first);
    for (auto u : upcoming)
      if (!ready_.count(u)) wanted.push_back(u);
    if (wanted.size() < (first ? 2u : 1u)) return false;
    if (!ascending(wanted)) return false;
    streamed_ = true;
    if (ahead_ && ahead_->examined && ahead_->stream && ahead_->stream->uids() == wanted &&
        ahead_->stream->items() == fetch.items && ahead_->bytes_ahead == fetch.bytes_ahead) {
      stream_ = std::move(ahead_->stream);
      sizes_ = std::move(ahead_->known);
      const auto opened = std::move(ahead_->uid_validity);
      ahead_.reset();
      if (!stream_->opening_failure()) uid_validity_ = *opened;
      if (hint_) stream_->after_last_sent(hinted_sender());
      return true;
    }
    drop_sent_sizes();
    // A lost connection fails the stream's first commands.
    (void)in_folder();
    stream_ = std::make_unique<FetchStream>(*session_, std::move(wanted), *sizes_, fetch.items, bounds_for(fetch),
                                            [this] { return opened(); }, hinted_sender());
    return true;
  }

  static bool ascending(const std::vector<std::uint32_t>& uids) {
    return std::adjacent_find(uids.begin(), uids.end(), std::greater_equal<>()) == uids.end();
  }

  static FetchBounds bounds_for(const MessageFetch& fetch) {
    FetchBounds bounds;
    if (fetch.bytes_ahead > 0) bounds.window_bytes = fetch.bytes_ahead;
    return bounds;
  }

  // The RFC822.SIZE command of a slice of UIDs.
  static std::string sizes_set(std::span<const std::uint32_t> slice) {
    std::vector<std::uint32_t> ascending(slice.begin(), slice.end());
    std::sort(ascending.begin(), ascending.end());
    return imap::uid_ranges(ascending);
  }

  // Reads the EXAMINE a folder's opening sent ahead: on the thread that
  // reads its stream, so it holds only what it is given.
  static std::function<Status()> reads_opening(imap::ImapSession* session, std::string tag, std::string folder,
                                               std::shared_ptr<std::optional<std::uint32_t>> uid_validity) {
    return [session, tag = std::move(tag), folder = std::move(folder), uid_validity]() -> Status {
      auto info = session->await_opened(tag);
      if (!info) return folder_not_opened(folder, info.failure());
      *uid_validity = info->uid_validity;
      return {};
    };
  }

  // The hinted folder's EXAMINE and first commands, sent now behind
  // whatever is in flight.
  void send_hinted() {
    if (!hint_ || ahead_ || !session_->connected()) return;
    Hint hint = std::move(*hint_);
    hint_.reset();
    auto tag = session_->send_examine_kept(hint.folder);
    if (!tag) return;  // the folder's own EXAMINE meets the lost connection
    Ahead ahead;
    ahead.folder = hint.folder;
    ahead.examine_tag = std::move(*tag);
    if (hint.fetch.ahead == MessageFetch::Ahead::InConnection) {
      const FetchBounds bounds;
      const auto uids = std::span<const std::uint32_t>(hint.uids);
      const auto slice = uids.first(std::min(bounds.sizes_ahead, uids.size()));
      if (slice.size() > 1) {
        std::string set = sizes_set(slice);
        // A lost connection meets the reader of the answer.
        if (auto sizes = session_->send_uid_fetch(set, kSizeItems)) ahead.sizes = SentSizes{std::move(set), *sizes};
      }
    } else {
      ahead.bytes_ahead = hint.fetch.bytes_ahead;
      ahead.known = std::make_unique<UidSizes>();
      ahead.uid_validity = std::make_shared<std::optional<std::uint32_t>>();
      ahead.stream = std::make_unique<FetchStream>(FetchStream::SentAhead{}, *session_, std::move(hint.uids),
                                                   *ahead.known, hint.fetch.items, bounds_for(hint.fetch));
    }
    ahead_ = std::move(ahead);
  }

  // Sends the hinted folder's opening once a stream's last command is out.
  // It runs on the stream's thread, which alone uses the session, `hint_`
  // and `ahead_` until the stream is finished.
  imap::AfterLastSent hinted_sender() {
    if (!hint_) return nullptr;
    return [this] { send_hinted(); };
  }

  // A stream sent ahead starts reading on its own thread.
  void read_ahead() {
    if (!ahead_ || !ahead_->stream || ahead_->reading) return;
    ahead_->reading = true;
    ahead_->stream->begin_reading(
        reads_opening(session_.get(), ahead_->examine_tag, ahead_->folder, ahead_->uid_validity));
  }

  // The folder sent ahead becomes the folder in hand: its EXAMINE's answer
  // is read with its first fetch, which its sizes or its stream serve.
  void take_up_ahead() {
    streamed_ = false;
    ready_.clear();
    sizes_->clear();
    uid_validity_.reset();
    reopen_ = false;
    folder_ = ahead_->folder;
    if (!ahead_->stream) {
      opening_ = std::move(ahead_->examine_tag);
      sent_sizes_ = std::move(ahead_->sizes);
      ahead_.reset();
      return;
    }
    ahead_->examined = true;
    read_ahead();
  }

  // Waits for and drops what a folder's opening sent ahead read, when its
  // first fetch did not take it up. The server has that folder open now
  // (or none), so the folder in hand is examined again before its next
  // command: what follows runs as if nothing had been sent ahead.
  void drop_ahead() {
    if (!ahead_) return;
    Ahead ahead = std::move(*ahead_);
    ahead_.reset();
    if (ahead.stream) {
      ahead.stream->discard(reads_opening(session_.get(), ahead.examine_tag, ahead.folder, ahead.uid_validity));
      ahead.stream.reset();
    } else {
      (void)session_->await_opened(ahead.examine_tag);
      if (ahead.sizes) (void)read_fetched(ahead.sizes->tag);
    }
    if (!folder_.empty()) reopen_ = true;
  }

  // Reads and drops the sizes of the folder in hand asked ahead.
  void drop_sent_sizes() {
    if (!sent_sizes_) return;
    const std::string tag = std::move(sent_sizes_->tag);
    sent_sizes_.reset();
    (void)read_fetched(tag);
  }

  // Before a command on the folder in hand: nothing sent ahead is left
  // in the way, and the folder is examined again where something sent
  // ahead opened another.
  Status in_folder() {
    drop_ahead();
    if (!reopen_) return {};
    reopen_ = false;
    // The folder may come back renewed, its UIDs naming other messages:
    // what was fetched before is of no use.
    forget_folder();
    auto tag = session_->send_examine_kept(folder_);
    if (!tag) return tag.failure();
    opening_ = std::move(*tag);
    return {};
  }

  // The same, with the folder's EXAMINE answered.
  Status in_folder_answered() {
    if (auto s = quiet(); !s) return s;
    if (auto s = in_folder(); !s) return s;
    return opened();
  }

  // Sends NAMESPACE with the first pass, so the layout is there when asked.
  // A server without it is asked as before, when the layout is wanted.
  void ask_layout() {
    if (layout_asked_) return;
    layout_asked_ = true;
    auto offered = session_->supports("NAMESPACE");
    if (!offered || !*offered) return;
    if (auto tag = session_->send_namespaces()) layout_query_ = std::move(*tag);
  }

  // The records of a UID FETCH sent earlier, up to its completion.
  Result<std::vector<imap::FetchRecord>> read_fetched(const std::string& tag) {
    std::vector<imap::FetchRecord> records;
    Status outcome;
    for (;;) {
      auto got = session_->next_fetched(tag);
      if (!got) return got.failure();
      if (got->done) {
        if (outcome) outcome = got->status;
        break;
      }
      if (got->record) {
        records.push_back(std::move(*got->record));
      } else if (outcome) {
        outcome = got->status;
      }
    }
    if (!outcome) return outcome.failure();
    return records;
  }

  // A UID FETCH whose answer is read whole; one sent while the folder's
  // EXAMINE is still to be answered shares its round trip, and the sizes
  // asked ahead for the same UIDs are that answer.
  Result<std::vector<imap::FetchRecord>> fetch_now(const std::string& set, const std::string& items) {
    std::optional<std::string> sent_ahead;
    if (sent_sizes_ && items == kSizeItems && sent_sizes_->set == set) {
      sent_ahead = std::move(sent_sizes_->tag);
      sent_sizes_.reset();
    } else {
      drop_sent_sizes();
      if (auto s = in_folder(); !s) return s.failure();
    }
    if (!sent_ahead && !opening_) return session_->uid_fetch(set, items);
    auto tag = sent_ahead ? Result<std::string>(std::move(*sent_ahead)) : session_->send_uid_fetch(set, items);
    Status open = opened();
    if (!tag) return tag.failure();
    auto records = read_fetched(*tag);
    if (!open) return open.failure();
    return records;
  }

  // Reads the answer of the folder's EXAMINE when it is still to come.
  Status opened() {
    if (!opening_) return {};
    const std::string tag = std::move(*opening_);
    opening_.reset();
    auto info = session_->await_opened(tag);
    if (!info) return folder_not_opened(folder_, info.failure());
    uid_validity_ = info->uid_validity;
    return {};
  }

  // Waits for what the stream has in flight, for the folder's EXAMINE and
  // for what was sent ahead, so the session is free for a command of
  // another kind.
  Status quiet() {
    settle();
    Status open = opened();
    drop_sent_sizes();
    drop_ahead();
    return open;
  }

  // UIDs name messages of one folder: what was fetched ahead for the folder
  // before is of no use now.
  void forget_folder() {
    streamed_ = false;
    ready_.clear();
    sizes_->clear();
    uid_validity_.reset();
  }

  // Waits for what the stream has in flight and keeps what arrived.
  void settle() {
    if (!stream_) return;
    for (auto& [uid, message] : stream_->finish()) ready_[uid] = std::move(message);
    stream_.reset();
  }

  std::unique_ptr<imap::ImapSession> session_;
  std::unique_ptr<FetchStream> stream_;  // the folder's messages on their way
  bool streamed_ = false;                // a stream has run in the folder examined last
  std::map<std::uint32_t, std::optional<SourceMessage>> ready_;  // fetched, not yet taken
  std::string folder_;                       // the folder examined last
  std::optional<std::string> opening_;       // the tag of its EXAMINE, while the answer is still to come
  std::optional<std::uint32_t> uid_validity_;  // of the folder examined last
  bool reopen_ = false;  // something sent ahead opened another folder: examine folder_ again
  // RFC822.SIZE of the folder's messages; the stream's while it runs.
  std::unique_ptr<UidSizes> sizes_ = std::make_unique<UidSizes>();
  // A UID FETCH of sizes sent ahead for the folder in hand, answer to come.
  struct SentSizes {
    std::string set;
    std::string tag;
  };
  std::optional<SentSizes> sent_sizes_;
  bool layout_asked_ = false;
  std::optional<std::string> layout_query_;  // the NAMESPACE sent with the first pass, answer to come
  // The folder the walk opens after the one in hand (expect_folder).
  struct Hint {
    std::string folder;
    std::vector<std::uint32_t> uids;
    MessageFetch fetch;
  };
  std::optional<Hint> hint_;
  // The next folder's opening sent ahead: its EXAMINE and, for messages
  // waiting in the connection, the sizes of its first slice; for messages
  // held ahead, a stream (its first sizes and message) with its own table
  // of sizes, whose thread alone uses the session once it reads, until it
  // is taken up or dropped, and the UIDVALIDITY its EXAMINE answered, known
  // once the stream's opening_failure() has answered. `examined` once the
  // walk has examined the folder.
  struct Ahead {
    std::string folder;
    std::string examine_tag;
    std::optional<SentSizes> sizes;
    std::uint64_t bytes_ahead = 0;
    std::unique_ptr<UidSizes> known;
    std::unique_ptr<FetchStream> stream;
    std::shared_ptr<std::optional<std::uint32_t>> uid_validity;
    bool reading = false;
    bool examined = false;
  };
  std::optional<Ahead> ahead_;
};

}  // namespace

std::unique_ptr<MessageSource> make_imap_message_source(std::unique_ptr<imap::ImapSession> session) {
  return std::make_unique<ImapMessageSource>(std::move(session));
}

}  // namespace corvane::runs
