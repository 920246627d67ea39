#include "imap_service/migration/imap_target_store.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <set>

#include "platform/ascii_case.h"
#include "platform/log/log.h"
#include "platform/mime/message_id.h"

namespace corvane::migration {

namespace {

class ImapTargetStore : public TargetStore {
 public:
  explicit ImapTargetStore(std::unique_ptr<imap::ImapSession> session) : session_(std::move(session)) {}
  ~ImapTargetStore() override { name_left_out(nullptr); }

  Result<session::FolderLayout> folder_layout() override { return session::read_folder_layout(*session_); }

  Status create_folder(const std::string& name) override {
    if (auto s = ready_to_wait(); !s) return s;
    Status made = session_->create(name);
    took_create(name, made);
    return made;
  }

  Status start_create(const std::string& name) override {
    if (auto s = send_group(); !s) return s;
    auto tag = session_->send_create(name);
    if (tag) {
      creates_.push_back(Opening{std::move(*tag), ++sent_, name, 0});
    } else if (!session_->connected()) {
      return tag.failure();
    }
    return {};
  }

  // The folder's CREATE and SELECT go out together, the APPENDs right
  // behind them, also while the APPENDs to the folder before are still
  // unanswered. Their answers are read when the answer of an APPEND sent
  // after them is wanted, or once a group has gone out behind them, so that
  // what a lost connection leaves in flight without the folder's count
  // stays small.
  Status open_folder(const std::string& name) override {
    name_left_out(&name);
    if (auto s = start_create(name); !s) return s;
    selected_ = name;
    auto tag = session_->send_select_kept(name);
    if (tag) {
      selecting_.push_back(Opening{std::move(*tag), ++sent_, name, appends_started_});
      return {};
    }
    if (!session_->connected()) return tag.failure();
    not_selected(name, tag.failure());
    return {};
  }

  Status append(const std::string& folder, const std::string& bytes, const std::vector<std::string>& flags,
                const std::string& internal_date) override {
    if (auto s = ready_to_wait(); !s) return s;
    std::optional<std::string> date;
    if (!internal_date.empty()) date = internal_date;
    return named_folder(folder, session_->append(folder, bytes, kept_flags(folder, flags), date));
  }

  // APPENDs are pipelined: several are in flight while the loop goes on.
  // Where the server offers MULTIAPPEND, messages of one folder go out in
  // groups, each group one APPEND command.
  Status start_append(const std::string& folder, HeldMessage message) override {
    if (stopped_) return make_error("Not sent: an earlier APPEND was refused");
    if (auto s = select_for_appends(folder); !s) return s;
    while (!selecting_.empty() && appends_started_ - selecting_.front().appends_before >= kGroupCount) {
      if (auto s = read_openings(selecting_.front().sent + 1); !s) return s;
    }
    if (auto s = know_kept_flags(folder, message->flags); !s) return s;
    const std::vector<std::string> flags = kept_flags(folder, message->flags);
    auto grouped = session_->supports("MULTIAPPEND");
    if (!grouped) return grouped.failure();
    const std::size_t size = message->bytes.size();
    if (!*grouped || size > kGroupBytes) {
      if (auto s = send_group(); !s) return s;
      auto tag = session_->send_append(folder, message->bytes, flags, date_of(*message));
      if (!tag) return tag.failure();
      in_flight_.push_back(InFlight{std::move(*tag), nullptr, 0, ++sent_, folder});
      ++appends_started_;
      return {};
    }
    if (group_ && (group_->folder != folder || group_->messages.size() >= kGroupCount ||
                   group_->bytes + size > kGroupBytes)) {
      if (auto s = send_group(); !s) return s;
    }
    if (!group_) {
      auto tag = session_->begin_append_group(folder);
      if (!tag) return tag.failure();
      group_ = std::make_shared<Group>();
      group_->tag = std::move(*tag);
      group_->folder = folder;
      group_->sent = ++sent_;
    }
    // A group the server ended early (it refused it before all of it was
    // sent) still holds this message: it goes out again on its own.
    auto added = session_->add_to_append_group(message->bytes, flags, date_of(*message));
    if (!added) return added.failure();
    group_->bytes += size;
    group_->messages.push_back(std::move(message));
    in_flight_.push_back(InFlight{group_->tag, group_, group_->messages.size() - 1, group_->sent, folder});
    ++appends_started_;
    if (!*added) group_.reset();
    return {};
  }

  Status finish_append() override {
    if (in_flight_.empty()) return make_error("No APPEND in flight");
    InFlight next = std::move(in_flight_.front());
    in_flight_.pop_front();
    if (next.group == group_) {
      if (auto s = send_group(); !s) return s;
    }
    if (auto s = read_openings(next.sent); !s) return s;
    if (!next.group) return named_folder(next.folder, session_->await_completion(next.tag));
    Group& group = *next.group;
    if (!group.outcome) group.outcome = session_->await_completion(group.tag);
    HeldMessage message = std::move(group.messages[next.index]);
    if (*group.outcome) return {};
    if (auto for_now = create_for_now(group.folder, *group.outcome)) return *for_now;
    // The server stores all of a group or none of it: a refused group's
    // messages go again one at a time, so each gets its own answer.
    if (stopped_) return make_error("Not sent: an earlier APPEND was refused");
    if (auto s = send_group(); !s) return s;
    return named_folder(group.folder, session_->append(group.folder, message->bytes,
                                                       kept_flags(group.folder, message->flags), date_of(*message)));
  }

  Status send_held() override { return send_group(); }

  void stop_sending() override { stopped_ = true; }

  AppendWindow append_window() const override {
    const bool grouped = session_->has_capability("MULTIAPPEND");
    return {grouped ? kGroupedInFlight : kSinglesInFlight, kBytesInFlight};
  }

  // LITERAL- spares only the round trips of small messages.
  bool waits_for_go_ahead() const override { return !session_->has_capability("LITERAL+"); }

  // RFC 7889: APPENDLIMIT=n holds for every folder; a bare APPENDLIMIT says
  // each folder has its own, which STATUS (APPENDLIMIT) gives (asked once per
  // folder; NIL or a refusal: none known).
  Result<std::optional<std::uint64_t>> append_limit(const std::string& folder) override {
    if (auto value = session_->capability_value("APPENDLIMIT")) return limit_of(*value);
    if (!session_->has_capability("APPENDLIMIT")) return std::optional<std::uint64_t>{};
    if (auto known = folder_limits_.find(folder); known != folder_limits_.end()) return known->second;
    if (auto s = ready_to_wait(); !s) return s.failure();
    auto status = session_->status(folder, "(APPENDLIMIT)");
    if (!status && status.failure().connection_lost()) return status.failure();
    std::optional<std::uint64_t> limit;
    if (status) {
      if (auto item = status->items.find("APPENDLIMIT"); item != status->items.end()) limit = item->second;
    }
    folder_limits_[folder] = limit;
    return limit;
  }

  static std::optional<std::uint64_t> limit_of(const std::string& value) {
    if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    return std::stoull(value);
  }

  // Of each folder, its count at its first SELECT on this connection:
  // what it held before the first APPEND this connection sent to it.
  std::optional<long long> count_at_select(const std::string& folder) const override {
    const auto found = counts_at_select_.find(folder);
    if (found == counts_at_select_.end()) return std::nullopt;
    return found->second;
  }

  // STATUS (MESSAGES); a refusal leaves the count unknown. Of the folder
  // selected for the APPENDs, after a NOOP: Dovecot answers STATUS of the
  // selected mailbox from the session's view, which only a command that
  // syncs brings up to date with what other sessions stored.
  Result<std::optional<long long>> message_count(const std::string& folder) override {
    if (auto s = ready_to_wait(); !s) return s.failure();
    if (selected_ == folder) {
      if (auto s = session_->noop(); !s && s.failure().connection_lost()) return s.failure();
    }
    auto status = session_->status(folder, "(MESSAGES)");
    if (!status) {
      if (status.failure().connection_lost()) return status.failure();
      return std::optional<long long>{};
    }
    auto messages = status->items.find("MESSAGES");
    if (messages == status->items.end()) return std::optional<long long>{};
    return std::optional<long long>(static_cast<long long>(messages->second));
  }

  // FETCH by sequence number of the folder's last messages: their UID,
  // size, internal date and Message-ID field, one command.
  Result<std::vector<MessageKey>> newest_keys(const std::string& folder, std::size_t count) override {
    std::vector<MessageKey> keys;
    if (count == 0) return keys;
    if (auto s = select_for_appends(folder); !s) return s.failure();
    auto held = message_count(folder);
    if (!held) return held.failure();
    if (!*held) return make_error("The target did not tell how many messages folder " + folder + " holds");
    if (**held <= 0) return keys;
    const long long last = **held;
    const long long first = std::max<long long>(1, last - static_cast<long long>(std::min<std::size_t>(count, last)) + 1);
    auto records = session_->fetch(std::to_string(first) + ":" + std::to_string(last),
                                   "(UID RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])");
    if (!records) return records.failure();
    std::sort(records->begin(), records->end(),
              [](const imap::FetchRecord& a, const imap::FetchRecord& b) { return a.seq < b.seq; });
    for (const imap::FetchRecord& r : *records) {
      if (r.seq < first || r.seq > last) continue;
      MessageKey key;
      // The field asked for; a server that sends the whole header section
      // instead answers as well.
      if (r.part) {
        key.message_id = mime::header_message_id(*r.part);
      } else if (r.header) {
        key.message_id = mime::header_message_id(*r.header);
      }
      key.size = r.size.value_or(0);
      key.internal_date = r.internal_date.value_or("");
      keys.push_back(std::move(key));
    }
    return keys;
  }

  Status read_openings() override { return ready_to_wait(); }

  const std::map<std::string, Error>& openings_refused_for_now() const override { return opening_for_now_; }

  Status logout() override {
    name_left_out(nullptr);
    (void)ready_to_wait();
    auto outcome = session_->logout();
    if (!outcome) return outcome.failure();
    return {};
  }

 private:
  // A group of APPENDs sent as one command; its messages are held until the
  // server has answered.
  struct Group {
    std::string tag;
    std::string folder;
    std::uint64_t sent = 0;  // its place among the commands sent
    std::vector<HeldMessage> messages;
    std::size_t bytes = 0;
    std::optional<Status> outcome;
  };
  struct InFlight {
    std::string tag;
    std::shared_ptr<Group> group;  // null for a single APPEND
    std::size_t index = 0;         // the message's place in its group
    std::uint64_t sent = 0;        // its command's place among those sent
    std::string folder;
  };
  // A CREATE or SELECT sent without waiting, its answer not read.
  struct Opening {
    std::string tag;
    std::uint64_t sent = 0;  // its place among the commands sent
    std::string folder;
    std::uint64_t appends_before = 0;  // of a SELECT: APPENDs started before it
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

  // Before a command whose answer is waited for: the group being written
  // is ended and the answers of the folders' openings are read.
  Status ready_to_wait() {
    if (auto s = send_group(); !s) return s;
    return read_openings(UINT64_MAX);
  }

  // Reads the answers of the CREATEs sent without waiting (a refusal
  // counts as done) and of the SELECTs, which tell the folders' counts,
  // of those sent before the command `before`; a SELECT refused leaves
  // its folder unselected. Only a lost connection fails.
  Status read_openings(std::uint64_t before) {
    while (!creates_.empty() && creates_.front().sent < before) {
      const Opening create = std::move(creates_.front());
      creates_.pop_front();
      Status made = session_->await_completion(create.tag);
      if (!made && made.failure().loss == ConnectionLoss::Throttled) {
        opening_for_now_.emplace(create.folder, made.failure());
        create_for_now_.insert(create.folder);
        continue;
      }
      // A refusal kept from before a drop is still a refusal.
      if (!made && made.failure().connection_lost()) return made;
      took_create(create.folder, made);
    }
    while (!selecting_.empty() && selecting_.front().sent < before) {
      const Opening select = std::move(selecting_.front());
      selecting_.pop_front();
      if (auto s = took_select(select.folder, session_->await_opened(select.tag)); !s) return s;
    }
    return {};
  }

  // A SELECT's answer: the folder's count when it opened, kept from its
  // first SELECT on this connection. A folder the server will not select
  // (one that only takes insertions) still takes the APPENDs, whose answers
  // then decide; a lost connection ends the run with its own text.
  Status took_select(const std::string& folder, const Result<imap::MailboxInfo>& info) {
    if (info) {
      counts_at_select_.emplace(folder, info->exists);
      permanent_flags_.insert_or_assign(folder, info->permanent_flags);
      return {};
    }
    // The APPENDs behind it still go to the folder, unselected; the
    // folder is opened again on the next connection.
    if (info.failure().loss == ConnectionLoss::Throttled) {
      opening_for_now_.emplace(folder, info.failure());
      return {};
    }
    if (info.failure().connection_lost()) return info.failure();
    not_selected(folder, info.failure());
    return {};
  }

  // An APPEND refused behind a CREATE of its folder that was refused for
  // now went to a folder that may not be there yet: it is refused for now
  // too, to go again once the folder is made.
  std::optional<Error> create_for_now(const std::string& folder, const Status& appended) const {
    if (appended || appended.failure().connection_lost() || !create_for_now_.count(folder)) return std::nullopt;
    return opening_for_now_.at(folder);
  }

  // A folder whose SELECT answer's PERMANENTFLAGS lists its flags without
  // \* keeps no other keyword (a flag without a backslash), and some
  // servers (GNU Mailutils) refuse an APPEND that carries one: those are
  // left out of its APPENDs, the system flags always kept. Without the
  // code, or before the folder's SELECT answer is in, every flag goes.
  std::vector<std::string> kept_flags(const std::string& folder, const std::vector<std::string>& flags) {
    const auto known = permanent_flags_.find(folder);
    if (known == permanent_flags_.end() || !known->second || !has_keyword(flags)) return flags;
    const std::vector<std::string>& permanent = *known->second;
    const auto listed = [&](const std::string& flag) {
      return std::any_of(permanent.begin(), permanent.end(), [&](const std::string& p) {
        return p == "\\*" || ascii::iequals(p, flag);
      });
    };
    std::vector<std::string> kept;
    for (const std::string& flag : flags) {
      if (flag.starts_with('\\') || listed(flag)) {
        kept.push_back(flag);
        continue;
      }
      LeftOut& out = left_out_[folder];
      if (std::none_of(out.keywords.begin(), out.keywords.end(),
                       [&](const std::string& k) { return ascii::iequals(k, flag); }))
        out.keywords.push_back(flag);
    }
    return kept;
  }

  static bool has_keyword(const std::vector<std::string>& flags) {
    return std::any_of(flags.begin(), flags.end(), [](const std::string& f) { return !f.starts_with('\\'); });
  }

  // A message with a keyword goes to a folder whose SELECT answer is still
  // to come: that answer, which tells the keywords the folder keeps, is
  // read first. The folder's other messages go out without waiting.
  Status know_kept_flags(const std::string& folder, const std::vector<std::string>& flags) {
    if (!has_keyword(flags)) return {};
    std::optional<std::uint64_t> pending;
    for (const Opening& select : selecting_)
      if (select.folder == folder) pending = select.sent;
    if (!pending) return {};
    return read_openings(*pending + 1);
  }

  // One line per folder names the keywords left out of its messages, once
  // the store goes on to another folder (`except`, the one it opens) or
  // ends.
  void name_left_out(const std::string* except) {
    for (auto& [folder, out] : left_out_) {
      if (out.named || out.keywords.empty() || (except && folder == *except)) continue;
      out.named = true;
      std::string keywords, permanent;
      for (const std::string& k : out.keywords) keywords += (keywords.empty() ? "" : " ") + k;
      for (const std::string& p : permanent_flags_[folder].value_or(std::vector<std::string>{}))
        permanent += (permanent.empty() ? "" : " ") + p;
      log::write(log::Level::Warn, log::kMailTarget,
                 fmt::format("Folder {} keeps only the flags ({}); left out of its messages: {}.",
                             folder, permanent, keywords));
    }
  }

  // A CREATE's answer: a refusal other than for a folder that exists is
  // kept, so that a refusal of the APPENDs to the folder names it (the run
  // ends with that refusal, whose text alone need not say which folder).
  void took_create(const std::string& folder, const Status& made) {
    if (made || made.failure().imap_code == "ALREADYEXISTS") {
      create_refused_.erase(folder);
      return;
    }
    create_refused_.insert_or_assign(folder, made.failure().text);
  }

  // An APPEND's outcome; a refusal to a folder whose CREATE was refused
  // names the folder and why it was not made.
  Status named_folder(const std::string& folder, Status appended) const {
    if (auto for_now = create_for_now(folder, appended)) return *for_now;
    if (appended || appended.failure().connection_lost()) return appended;
    const auto refused = create_refused_.find(folder);
    if (refused == create_refused_.end()) return appended;
    Error e = appended.failure();
    e.text += fmt::format(" (the target refused to create folder {}: {})", folder, refused->second);
    return e;
  }

  static void not_selected(const std::string& folder, const Error& why) {
    log::write(log::Level::Warn, log::kMailTarget,
               fmt::format("Folder {} could not be selected ({}); messages are appended to it unselected.", folder,
                           why.text));
  }

  // Selects the folder APPENDs go to: a server keeps a selected mailbox
  // open, where it would open and close it for each APPEND otherwise.
  Status select_for_appends(const std::string& folder) {
    if (selected_ == folder) return {};
    if (auto s = ready_to_wait(); !s) return s;
    selected_ = folder;
    return took_select(folder, session_->select(folder));
  }

  // The window: enough bytes to keep a link of 100 ms full, few enough
  // that the messages held for it stay a small part of the run's memory
  // (the source's read-ahead, which the source's link needs more, holds
  // its own 8 MiB beside them).
  // Singles are fewer, so that their answers, unread while the next
  // messages are written, fit in the connection's buffers.
  static constexpr std::uint64_t kBytesInFlight = std::uint64_t{6} << 20;
  static constexpr std::size_t kGroupedInFlight = kMostMessagesInFlight;
  static constexpr std::size_t kSinglesInFlight = 256;
  // A group is one transaction on the server, whose cost grows with the
  // folder: groups as large as the messages allow, several in the window.
  static constexpr std::size_t kGroupCount = 200;
  static constexpr std::size_t kGroupBytes = 2 * 1024 * 1024;

  std::unique_ptr<imap::ImapSession> session_;
  std::deque<InFlight> in_flight_;  // APPENDs started and not yet finished, in order
  std::shared_ptr<Group> group_;    // the group being written
  bool stopped_ = false;
  std::optional<std::string> selected_;  // the folder selected for APPENDs
  std::map<std::string, long long> counts_at_select_;  // by folder, at its first SELECT here
  std::map<std::string, std::optional<std::uint64_t>> folder_limits_;  // by folder, from STATUS
  // By folder, the flags its last SELECT answer's PERMANENTFLAGS lists; none
  // without the code.
  std::map<std::string, std::optional<std::vector<std::string>>> permanent_flags_;
  // By folder, the keywords left out of its APPENDs, and whether the log
  // has named them.
  struct LeftOut {
    std::vector<std::string> keywords;
    bool named = false;
  };
  std::map<std::string, LeftOut> left_out_;
  std::deque<Opening> creates_;    // CREATEs sent, their answers not read
  std::map<std::string, std::string> create_refused_;  // by folder: why its CREATE was refused
  std::deque<Opening> selecting_;  // SELECTs sent, their answers not read, the last of selected_
  // By folder: the refusal for now of an opening this connection sent, and
  // the folders whose CREATE it was.
  std::map<std::string, Error> opening_for_now_;
  std::set<std::string> create_for_now_;
  std::uint64_t sent_ = 0;             // commands sent without waiting, numbered in order
  std::uint64_t appends_started_ = 0;  // APPENDs started on this connection
};

}  // namespace

std::unique_ptr<TargetStore> make_imap_target_store(std::unique_ptr<imap::ImapSession> session) {
  return std::make_unique<ImapTargetStore>(std::move(session));
}

}  // namespace corvane::migration
