/*
 * The forms a session falls back on when it cannot pipeline. A send runs the blocking command at
 * once and stores its result, failure included, under a new tag; the matching await or next call
 * looks the tag up, hands the result over and forgets it. Three maps hold the results by type and
 * share one counter, so a tag names one command across them all.
 */
#include "platform/imap/session.h"

namespace corvane::imap {

namespace {

// Answers a tag that was never given out, one whose result was already taken, or one read by the
// wrong call, such as await_completion for a tag from send_select_kept.
Error no_command_in_flight(const std::string& tag) {
  return make_error("Unable to parse response: no command " + tag + " in flight");
}

Error no_append_groups() { return make_error("Unable to send a command: APPEND groups are not offered"); }

}  // namespace

std::vector<FolderSearchOutcome> ImapSession::examine_and_search(const std::vector<FolderSearch>& folders) {
  std::vector<FolderSearchOutcome> out;
  out.reserve(folders.size());
  for (const FolderSearch& f : folders) {
    FolderSearchOutcome outcome;
    // A refused folder keeps its failure and an empty UID list, and the loop goes on, so outcomes
    // stay aligned with the folders.
    if (auto opened = examine(f.folder); !opened) {
      outcome.opened = opened.failure();
    } else {
      outcome.uid_validity = opened->uid_validity;
      // Must directly follow the examine, since UID SEARCH works on the folder currently open.
      outcome.uids = uid_search(f.criteria);
    }
    out.push_back(std::move(outcome));
  }
  return out;
}

std::string ImapSession::keep_answer(Answered answer) {
  std::string tag = "P" + std::to_string(++answered_count_);
  answered_.emplace(tag, std::move(answer));
  return tag;
}

Result<std::string> ImapSession::send_append(std::string_view mailbox, std::string_view message,
                                             const std::vector<std::string>& flags,
                                             const std::optional<std::string>& internal_date) {
  // A refused append still answers a tag here; the refusal comes out of await_completion.
  return keep_answer(Answered{{}, append(mailbox, message, flags, internal_date)});
}

Status ImapSession::await_completion(const std::string& tag) {
  auto it = answered_.find(tag);
  if (it == answered_.end()) return no_command_in_flight(tag);
  Status outcome = std::move(it->second.outcome);
  // Drops the whole entry, so for a tag from send_uid_fetch the records not yet read go with it.
  answered_.erase(it);
  return outcome;
}

Result<std::string> ImapSession::send_create(std::string_view mailbox) {
  return keep_answer(Answered{{}, create(mailbox)});
}

Result<std::string> ImapSession::send_select_kept(std::string_view mailbox) {
  std::string tag = "P" + std::to_string(++answered_count_);
  opened_.emplace(tag, select(mailbox));
  return tag;
}

Result<std::string> ImapSession::send_examine_kept(std::string_view mailbox) {
  std::string tag = "P" + std::to_string(++answered_count_);
  opened_.emplace(tag, examine(mailbox));
  return tag;
}

Result<MailboxInfo> ImapSession::await_opened(const std::string& tag) {
  auto it = opened_.find(tag);
  if (it == opened_.end()) return no_command_in_flight(tag);
  Result<MailboxInfo> info = std::move(it->second);
  opened_.erase(it);
  return info;
}

Result<std::string> ImapSession::begin_append_group(std::string_view) { return no_append_groups(); }

Result<bool> ImapSession::add_to_append_group(std::string_view, const std::vector<std::string>&,
                                              const std::optional<std::string>&) {
  return no_append_groups();
}

Status ImapSession::end_append_group() { return no_append_groups(); }

Result<std::string> ImapSession::send_uid_fetch(std::string_view set, std::string_view items) {
  auto records = uid_fetch(set, items);
  // With no records stored, the first next_fetched answers done with this failure.
  if (!records) return keep_answer(Answered{{}, records.failure()});
  return keep_answer(Answered{std::deque<FetchRecord>(std::make_move_iterator(records->begin()),
                                                      std::make_move_iterator(records->end())),
                              {}});
}

// Two stored records take three calls: one for each record, then done with the outcome. A fourth
// finds no such tag.
Result<ImapSession::Fetched> ImapSession::next_fetched(const std::string& tag) {
  auto it = answered_.find(tag);
  if (it == answered_.end()) return no_command_in_flight(tag);
  Answered& answer = it->second;
  if (!answer.records.empty()) {
    Fetched next{false, {}, std::move(answer.records.front())};
    answer.records.pop_front();
    return next;
  }
  // Built before the erase, because answer refers into the entry being removed.
  Fetched done{true, std::move(answer.outcome), std::nullopt};
  answered_.erase(it);
  return done;
}

// A success holding nothing, so callers can tell a server without namespaces from a failed
// command.
Result<std::optional<Namespaces>> ImapSession::namespaces() { return std::optional<Namespaces>{}; }

Result<std::string> ImapSession::send_namespaces() {
  std::string tag = "P" + std::to_string(++answered_count_);
  namespaces_.emplace(tag, namespaces());
  return tag;
}

Result<std::optional<Namespaces>> ImapSession::await_namespaces(const std::string& tag) {
  auto it = namespaces_.find(tag);
  if (it == namespaces_.end()) return no_command_in_flight(tag);
  Result<std::optional<Namespaces>> answer = std::move(it->second);
  namespaces_.erase(it);
  return answer;
}

Result<bool> ImapSession::supports(std::string_view) { return false; }

bool ImapSession::has_capability(std::string_view) const { return false; }
std::optional<std::string> ImapSession::capability_value(std::string_view) const { return std::nullopt; }

}  // namespace corvane::imap
