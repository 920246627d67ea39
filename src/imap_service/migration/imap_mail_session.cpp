#include "imap_service/migration/imap_mail_session.h"

#include <algorithm>
#include <cctype>
#include <future>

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

using MessageResult = Result<std::optional<SourceMessage>>;

class ImapMailSession : public MailSession {
 public:
  explicit ImapMailSession(std::unique_ptr<imap::ImapSession> session) : session_(std::move(session)) {}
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

  // The next message is fetched on a helper thread while the caller appends
  // this one, so the source's answer and the target's APPEND overlap. At most
  // one message is fetched ahead; the session is used by one thread at a time.
  Result<std::optional<SourceMessage>> fetch_message(std::uint32_t uid,
                                                     std::span<const std::uint32_t> upcoming) override {
    MessageResult result = std::optional<SourceMessage>{};
    if (ahead_.valid() && ahead_uid_ == uid) {
      result = ahead_.get();
    } else {
      settle();
      result = fetch_now(uid);
    }
    if (result && !upcoming.empty()) {
      ahead_uid_ = upcoming.front();
      ahead_ = std::async(std::launch::async, [this, next = ahead_uid_] { return fetch_now(next); });
    }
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

  Status logout() override {
    settle();
    auto outcome = session_->logout();
    if (!outcome) return make_error(outcome.error());
    return {};
  }

 private:
  MessageResult fetch_now(std::uint32_t uid) {
    auto records = session_->uid_fetch(std::to_string(uid), kMessageItems);
    if (!records) return make_error(records.error());
    auto it = std::find_if(records->begin(), records->end(), [&](const imap::FetchRecord& r) {
      return r.uid && *r.uid == uid && r.message;
    });
    if (it == records->end()) return std::optional<SourceMessage>{};
    SourceMessage m{std::move(*it->message), it->flags.value_or(std::vector<std::string>{}),
                    it->internal_date.value_or(std::string{})};
    return std::optional<SourceMessage>(std::move(m));
  }

  // Waits for a fetch still running ahead and drops its message.
  void settle() {
    if (ahead_.valid()) ahead_.wait(), ahead_ = {};
  }

  std::unique_ptr<imap::ImapSession> session_;
  std::future<MessageResult> ahead_;
  std::uint32_t ahead_uid_ = 0;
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
