/*
 * Runs IMAP commands over one stream and turns the answers into records. read_response hands out
 * one parsed answer at a time, and keep_for_later files those that belong to other commands in
 * flight. run writes a command and waits for it; the send methods return a tag that goes to the
 * await method, or next_fetched, of the same path. A lost connection is stored in broken_ and
 * fails the commands after it, though complete answers that had already arrived can still be
 * delivered. While an APPEND group is open its command line is unfinished, so no other command may
 * be written.
 */
#include "platform/imap/client.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <limits>
#include <map>
#include <unordered_map>

#include <spdlog/fmt/fmt.h>

#include "platform/ascii_case.h"
#include "platform/base64/base64.h"
#include "platform/imap/mailbox_name.h"
#include "platform/imap/quoting.h"

namespace corvane::imap {
namespace {

// Guards arguments that go into the command line as they are: a CR or LF in one would end the line
// there, and the rest would be read as another command. The error names the argument and not its
// value.
Status no_line_breaks(std::string_view value, std::string_view argument, std::string_view command) {
  for (char c : value)
    if (c == '\r' || c == '\n')
      return make_error(fmt::format("Invalid character '{}' in argument '{}' of command '{}'",
                                    c == '\r' ? "\\r" : "\\n", argument, command));
  return {};
}

// Clamps where a plain cast would wrap: 4294967296 becomes 4294967295 and not 0.
std::uint32_t saturate32(std::uint64_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n); }

constexpr const char* kLost = "Connection Lost";

// What a refused command was about, by its response code's name (RFC 5530).
ErrorKind kind_of_code(std::string_view name) {
  for (std::string_view c : {"AUTHENTICATIONFAILED", "AUTHORIZATIONFAILED", "EXPIRED", "PRIVACYREQUIRED",
                             "CONTACTADMIN", "OVERQUOTA", "LIMIT"})
    if (name == c) return ErrorKind::Account;
  for (std::string_view c : {"TRYCREATE", "NONEXISTENT", "ALREADYEXISTS", "NOPERM"})
    if (name == c) return ErrorKind::Folder;
  for (std::string_view c : {"UNAVAILABLE", "INUSE"})
    if (name == c) return ErrorKind::Transient;
  return ErrorKind::Unspecified;
}

// A refusal that asks the client to come back later: the codes of a busy
// server or of a rate or connection limit (RFC 5530), and Exchange's
// "Server Unavailable. 15", which carries no code.
bool asks_to_wait(std::string_view code, std::string_view text) {
  // The code must be in upper case, as completion_status passes it. LIMIT is also an Account error
  // in kind_of_code; the two results go into different fields of the error, so both hold.
  if (code == "UNAVAILABLE" || code == "LIMIT" || code == "INUSE") return true;
  constexpr std::string_view kExchangeBusy = "Server Unavailable";
  // The wording counts only when no code came, and only its beginning is compared, without regard
  // to case.
  return code.empty() && text.size() >= kExchangeBusy.size() && ascii::iequals(text.substr(0, kExchangeBusy.size()), kExchangeBusy);
}

}  // namespace

ImapClient::ImapClient(std::unique_ptr<net::BufferedStream> stream, ParserLimits limits,
                       CommandLimits command_limits)
    : stream_(std::move(stream)), parser_(limits), command_limits_(command_limits),
      answer_pace_(command_limits.answer_floor), paced_to_(std::chrono::steady_clock::now()) {}

// There is one deadline for the whole client, and each call moves it. run calls this when it
// sends; the await methods call it when they begin to wait, so the time a pipelined command spent
// unread does not count against it.
void ImapClient::start_command() { deadline_ = std::chrono::steady_clock::now() + command_limits_.max_duration; }

ImapClient::~ImapClient() { close(); }

// An earlier loss keeps its own cause in broken_. Without one a cause is stored here, so that
// later commands fail on it before they reach the stream pointer, which is null from now on.
void ImapClient::close() {
  std::lock_guard lock(stream_mutex_);
  if (stream_) stream_->close();
  stream_.reset();
  if (!broken_) broken_ = make_error(kLost, ErrorKind::Account).with_loss(ConnectionLoss::Abandoned);
  open_group_.reset();
}

// The mutex keeps the stream from being destroyed between the test and the call, since close and
// lost_connection reset it under the same lock. The command methods use stream_ without the lock
// and must therefore share one thread. broken_ is left for the command that meets the failure.
void ImapClient::interrupt() {
  std::lock_guard lock(stream_mutex_);
  if (stream_) stream_->interrupt();
}

bool ImapClient::has_capability(std::string_view name) const { return capabilities_.count(ascii::upper(name)) > 0; }

std::optional<std::string> ImapClient::capability_value(std::string_view name) const {
  const std::string prefix = ascii::upper(name) + "=";
  // The set is ordered, so the first entry not below "NAME=" is the only place a match can start.
  // With AUTH=PLAIN and AUTH=XOAUTH2 both present, asking for "auth" answers "PLAIN", the first in
  // order.
  const auto found = capabilities_.lower_bound(prefix);
  if (found == capabilities_.end() || found->compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return found->substr(prefix.size());
}

void ImapClient::note_capabilities(const Response& r) {
  std::vector<std::string> words;
  if (r.kind == Response::Kind::Untagged && r.name == "CAPABILITY" && !r.is_status()) {
    for (const auto& v : r.args)
      if (auto t = v.as_text()) words.push_back(*t);
  } else if (r.is_status() && ascii::upper(r.code.substr(0, 11)) == "CAPABILITY ") {
    // The name and its space take 11 characters. In a response code the words arrive as one string
    // and are split at spaces here, while an untagged CAPABILITY brings them as parsed values.
    std::string_view rest(r.code);
    rest.remove_prefix(11);
    while (!rest.empty()) {
      auto sp = rest.find(' ');
      words.emplace_back(rest.substr(0, sp));
      if (sp == std::string_view::npos) break;
      rest.remove_prefix(sp + 1);
    }
  } else {
    return;
  }
  // A new announcement replaces the old list whole, since a server may offer other capabilities
  // after a login. The names are stored in upper case, which has_capability and capability_value
  // rely on.
  capabilities_.clear();
  for (auto& w : words) capabilities_.insert(ascii::upper(w));
  capabilities_known_ = true;
}

// The common end of a connection. The cause becomes an Account error without a response code,
// keeps the kind of loss its caller set (timeout, BYE, end of stream) or gets Abandoned, and is
// stored as the answer to later commands. The parser is not touched, so answers it already holds
// can still be taken out by answer_after_loss.
Error ImapClient::lost_connection(Error cause) {
  cause.kind = ErrorKind::Account;
  cause.imap_code.clear();
  if (cause.loss == ConnectionLoss::None) cause.loss = ConnectionLoss::Abandoned;
  broken_ = cause;
  // A group being written ends with the connection: what it carried was not
  // stored, and the next command meets the lost connection, not the group.
  open_group_.reset();
  std::lock_guard lock(stream_mutex_);
  if (stream_) stream_->close();
  stream_.reset();
  return cause;
}

Error ImapClient::lost_connection(std::string cause) { return lost_connection(make_error(std::move(cause))); }

// A write that fails may follow answers the server sent before it went
// (the completions of APPENDs it stored): what has arrived is read before
// the connection is dropped, and its complete answers are still handed to
// the commands that wait for them.
Error ImapClient::lost_on_write(Error cause) {
  // The limit is tested before each read, so the last read may go past 4 MiB. It keeps a server
  // that goes on sending from holding the client here.
  constexpr std::size_t kMostSalvaged = std::size_t{4} << 20;
  std::size_t salvaged = 0;
  while (stream_ && salvaged < kMostSalvaged) {
    auto got = stream_->read_arrived();
    if (!got.ok() || got->empty()) break;
    salvaged += got->size();
    parser_.feed(*got);
  }
  answers_after_loss_ = salvaged > 0;
  return lost_connection(std::move(cause));
}

// The test of broken_ must come first, because the stream is null after a loss. Success says
// nothing about delivery: a caller that is about to wait for the server has to call flush_out.
Status ImapClient::write_out(std::string_view bytes) {
  if (broken_) return *broken_;
  if (auto s = stream_->write(bytes); !s.ok()) return lost_on_write(s.failure());
  return {};
}

Status ImapClient::flush_out() {
  if (broken_) return *broken_;
  if (auto s = stream_->flush(); !s.ok()) return lost_on_write(s.failure());
  return {};
}

// After a failed write, the complete answers that had arrived; then the
// connection's loss.
Result<Response> ImapClient::answer_after_loss() {
  if (answers_after_loss_) {
    auto next = parser_.next();
    if (next.ok() && *next) {
      Response r = std::move(**next);
      note_capabilities(r);
      return r;
    }
    // What is left is no complete answer, so this and later calls report the loss itself.
    answers_after_loss_ = false;
  }
  return *broken_;
}

// Delivers exactly one response. It asks the parser first and reads the stream only when no whole
// response is buffered, so one read can serve several calls. Capabilities, a BYE text and the
// UTF8=ACCEPT confirmation are noted on the way, whichever command is waiting. Any error returned
// from the loop has already dropped the connection.
Result<Response> ImapClient::read_response() {
  if (broken_) return answer_after_loss();
  // The floor holds over a command's whole answer, so a server that
  // trickles its lines one after another is cut as one that trickles a
  // single line is. Its clock runs only while this waits for the rest of a
  // line that has begun: silence between whole lines and answers is the
  // read bound's, and the time the caller takes between two reads counts
  // for nothing. A completion ends the answer; the next one starts afresh.
  using Clock = std::chrono::steady_clock;
  for (;;) {
    auto next = parser_.next();
    // After a parse error it is unknown where the next response starts, so the connection cannot
    // be used further.
    if (!next.ok()) return lost_connection(next.error());
    if (*next) {
      Response& r = **next;
      note_capabilities(r);
      // Remembered because servers send BYE and then close: the end of the stream below is then
      // reported with the server's own words.
      if (r.kind == Response::Kind::Untagged && r.status == "BYE") bye_text_ = r.text;
      if (r.kind == Response::Kind::Untagged && r.name == "ENABLED" && !r.is_status())
        for (const auto& v : r.args)
          if (ascii::upper(v.text) == "UTF8=ACCEPT") utf8_accepted_ = true;
      if (r.kind == Response::Kind::Tagged) {
        paced_to_ = Clock::now();
        answer_pace_.restart(paced_to_);
      }
      return std::move(r);
    }
    // Checked only when the parser has nothing whole to give, so an answer already received is
    // delivered even after the deadline.
    if (Clock::now() > deadline_)
      return lost_connection(make_error(fmt::format("The server did not complete the command within {:g} seconds",
                                                    command_limits_.max_duration.count() / 1000.0))
                                 .with_loss(ConnectionLoss::TimedOut));
    // Taken before the read, since the read itself changes what the parser holds.
    const bool partial = parser_.pending() > 0;
    const auto asked = Clock::now();
    // The rest of a large literal (a message body) is read straight into
    // the text the parser holds for it, in reads as large as it needs.
    const std::span<char> room = parser_.literal_room();
    // Small remainders go through the stream's own buffer, because one read there can also bring
    // the answers that follow the literal.
    const bool direct = room.size() >= kDirectLiteralBytes;
    std::string_view got_bytes;
    std::size_t got_size = 0;
    if (direct) {
      auto got = stream_->read_into(room.data(), room.size());
      if (!got.ok()) return lost_connection(got.failure());
      got_size = *got;
    } else {
      auto got = stream_->read_available();
      if (!got.ok()) return lost_connection(got.failure());
      got_bytes = *got;
      got_size = got_bytes.size();
    }
    // A successful read of no bytes is the end of the stream.
    if (got_size == 0) {
      if (bye_text_) return lost_connection(make_error("Bye Response: " + *bye_text_).with_loss(ConnectionLoss::Bye));
      return lost_connection(make_error(kLost).with_loss(ConnectionLoss::EndOfStream));
    }
    const auto back = Clock::now();
    answer_pace_.pass_over((asked - paced_to_) + (partial ? Clock::duration::zero() : back - asked));
    paced_to_ = back;
    if (answer_pace_.moved(got_size, back))
      return lost_connection(net::below_floor_error(answer_pace_.floor(), true));
    // Bytes read directly are already in their place in the parser and are only counted. Feeding
    // them would add them a second time.
    if (direct) {
      parser_.literal_filled(got_size);
    } else {
      parser_.feed(got_bytes);
    }
  }
}

// Maps a completion to success or an error with text, kind, code name and loss. "NO [TRYCREATE] No
// such folder" gives the text "No Response: No such folder", the code TRYCREATE and the kind
// Folder. When the server gave a code and no explanation, the code serves as the text.
Status ImapClient::completion_status(const Response& c) {
  const std::string& text = c.text.empty() ? c.code : c.text;
  if (c.status == "OK") return {};
  Error e;
  if (c.status == "NO") {
    e.text = "No Response: " + text;
  } else if (c.status == "BAD") {
    e.text = "Bad Response: " + text;
  } else if (c.status == "BYE") {
    e.text = "Bye Response: " + text;
    e.kind = ErrorKind::Account;
    e.loss = ConnectionLoss::Bye;
  } else {
    return make_error("Unable to parse response: unexpected completion " + c.status);
  }
  // The text keeps only the explanation; the code's name goes with the error.
  e.imap_code = ascii::upper(std::string_view(c.code).substr(0, c.code.find(' ')));
  // A BYE has been given the kind Account above and keeps it; for NO and BAD the code decides.
  if (e.kind == ErrorKind::Unspecified) e.kind = kind_of_code(e.imap_code);
  // BYE is excluded so that its loss stays Bye and is not overwritten by Throttled. For NO and BAD
  // the connection itself remains usable.
  if (c.status != "BYE" && asks_to_wait(e.imap_code, text)) e.loss = ConnectionLoss::Throttled;
  return e;
}

// Sends one command and reads until its own tagged completion. A NO or BAD is still a successful
// result here, with the refusal in the completion; run_ok turns it into an error. Commands sent
// earlier may still be in flight, as their answers are filed while this one waits.
Result<CommandAnswer> ImapClient::run(const std::vector<Piece>& pieces) {
  if (broken_) return *broken_;
  if (open_group_) return make_error("Unable to send a command: an APPEND group is still open");
  const std::string tag = "A" + std::to_string(++counter_);
  // One deadline covers the whole command, the waits for the go-ahead before literals included.
  start_command();
  CommandAnswer answer;
  std::size_t collected = 0;
  auto write = [&](std::string_view bytes) { return write_out(bytes); };
  // Reads until a continuation (true) or this command's completion (false).
  auto await = [&](bool want_continuation) -> Result<bool> {
    for (;;) {
      auto r = read_response();
      if (!r.ok()) return r.failure();
      if (r->kind == Response::Kind::Continuation) {
        if (want_continuation) return true;
        // A continuation nobody waits for has no meaning and is passed over.
        continue;
      }
      if (r->kind == Response::Kind::Tagged && r->tag == tag) {
        answer.completion = std::move(*r);
        return false;
      }
      // The answers of pipelined commands sent earlier are kept for them.
      auto kept = keep_for_later(*r);
      if (!kept.ok()) return kept.failure();
      // A tagged answer that belongs to no known command is dropped, and so is never taken for an
      // untagged one.
      if (*kept || r->kind == Response::Kind::Tagged) continue;
      // Each answer costs at least kAnswerOverhead, so a flood of tiny answers reaches the limit
      // too and not only a few large ones.
      collected += std::max(parser_.last_text_bytes(), CommandLimits::kAnswerOverhead);
      if (collected > command_limits_.max_collected_bytes)
        return lost_connection(fmt::format("The server sent more than {} bytes of answers to one command",
                                           command_limits_.max_collected_bytes));
      answer.untagged.push_back(std::move(*r));
    }
  };
  if (auto s = write(tag + " "); !s.ok()) return s.failure();
  for (const auto& p : pieces) {
    if (!p.literal) {
      if (auto s = write(p.text); !s.ok()) return s.failure();
      continue;
    }
    // For a literal of 5 bytes the line ends in "{5+}" when the server takes it at once, and in
    // "{5}" when it must first agree.
    if (non_synchronizing(p.text.size())) {
      if (auto s = write(fmt::format("{{{}+}}\r\n", p.text.size())); !s.ok()) return s.failure();
    } else {
      if (auto s = write(fmt::format("{{{}}}\r\n", p.text.size())); !s.ok()) return s.failure();
      // Without the flush the server might never see the announced size, and both sides would wait
      // for each other.
      if (auto s = flush_out(); !s.ok()) return s.failure();
      auto cont = await(true);
      if (!cont.ok()) return cont.failure();
      // The server has completed the command already. Writing the literal now would make it read
      // the bytes as new commands.
      if (!*cont) return answer;  // refused before the literal
    }
    if (auto s = write(p.text); !s.ok()) return s.failure();
  }
  if (auto s = write("\r\n"); !s.ok()) return s.failure();
  if (auto s = flush_out(); !s.ok()) return s.failure();
  auto done = await(false);
  if (!done.ok()) return done.failure();
  return answer;
}

Result<CommandAnswer> ImapClient::run_ok(const std::vector<Piece>& pieces) {
  auto answer = run(pieces);
  if (!answer.ok()) return answer;
  if (auto s = completion_status(answer->completion); !s.ok()) return s.failure();
  return answer;
}

// Both arguments are built before anything is written, so one that is refused leaves the
// connection as it was.
Status ImapClient::login(std::string_view user, std::string_view password) {
  auto u = string_argument(user, "username", "LOGIN");
  if (!u.ok()) return u.failure();
  auto p = string_argument(password, "password", "LOGIN");
  if (!p.ok()) return p.failure();
  auto answer = run_ok({{"LOGIN "}, *u, {" "}, *p});
  if (!answer.ok()) return answer.failure();
  return {};
}

// Sends the command without the token and hands the token over at the first continuation. Tagged
// answers to other commands are dropped here and untagged ones passed over, so no pipelined
// command may be in flight. A refusal with NO returns an error and keeps the connection, while an
// answer that breaks the exchange drops it.
Status ImapClient::authenticate_xoauth2(std::string_view user, std::string_view access_token) {
  if (broken_) return *broken_;
  // The pieces are separate literals because a hex escape takes every hex digit that follows: in
  // "\x01auth" the "a" would become part of the escape.
  std::string initial = "user=" + std::string(user) + "\x01" + "auth=Bearer " + std::string(access_token) + "\x01\x01";
  const std::string encoded = base64::encode(initial);
  const std::string tag = "A" + std::to_string(++counter_);
  start_command();
  auto send = [&](std::string_view line) -> Status {
    if (auto s = write_out(line); !s.ok()) return s;
    return flush_out();
  };
  if (auto s = send(tag + " AUTHENTICATE XOAUTH2\r\n"); !s.ok()) return s;
  int continuations = 0;
  for (;;) {
    auto r = read_response();
    if (!r.ok()) return r.failure();
    // read_response has already noted any capabilities, so nothing is lost by passing over these.
    if (r->kind == Response::Kind::Untagged) continue;  // greeting, capabilities
    if (r->kind == Response::Kind::Tagged) {
      if (r->tag != tag) continue;
      return completion_status(*r);
    }
    // A continuation: its text must be UTF-8 and Base64 (it is decoded and
    // not used otherwise).
    if (!is_valid_utf8(r->continuation)) return lost_connection("Unable to parse data as UTF-8 text");
    if (!base64::decode(r->continuation)) return lost_connection("Unable to parse authentication response");
    ++continuations;
    if (continuations == 1) {
      if (auto s = send(encoded + "\r\n"); !s.ok()) return s;
    } else if (continuations == 2) {
      // The server's error report: an empty response ends the exchange.
      if (auto s = send("\r\n"); !s.ok()) return s;
    } else {
      // After the token and the empty reply there is nothing left to send, so a third continuation
      // breaks the exchange.
      return lost_connection("Unable to parse authentication response");
    }
  }
}

Result<std::vector<ListEntry>> ImapClient::list(std::string_view reference, std::string_view pattern) {
  auto ref = string_argument(mailbox_name_to_wire(reference), "reference", "LIST");
  if (!ref.ok()) return ref.failure();
  // The pattern goes out exactly as given, so the caller has to supply it quoted and in wire form.
  // The reference, by contrast, is encoded above.
  if (auto s = no_line_breaks(pattern, "pattern", "LIST"); !s.ok()) return s.failure();
  auto answer = run_ok({{"LIST "}, *ref, {" " + std::string(pattern)}});
  if (!answer.ok()) return answer.failure();
  std::vector<ListEntry> out;
  for (const auto& r : answer->untagged) {
    if (r.name != "LIST" || r.is_status() || r.args.size() < 3) continue;
    ListEntry e;
    for (const auto& f : r.args[0].items)
      if (auto t = f.as_text()) e.flags.push_back(*t);
    e.delimiter = r.args[1].as_text();
    auto name = r.args[2].as_text();
    // An entry without a readable name is left out; the others are still returned.
    if (!name) continue;
    e.name = mailbox_name_from_wire(*name);
    out.push_back(std::move(e));
  }
  return out;
}

Status ImapClient::noop() {
  auto answer = run_ok({Piece{"NOOP"}});
  if (!answer.ok()) return answer.failure();
  return {};
}

Result<MailboxStatus> ImapClient::status(std::string_view mailbox, std::string_view items) {
  const std::string wire = mailbox_name_to_wire(mailbox);
  auto q = string_argument(wire, "mailbox", "STATUS");
  if (!q.ok()) return q.failure();
  if (auto s = no_line_breaks(items, "items", "STATUS"); !s.ok()) return s.failure();
  auto answer = run_ok({{"STATUS "}, *q, {" " + std::string(items)}});
  if (!answer.ok()) return answer.failure();
  for (const auto& r : answer->untagged) {
    if (r.name != "STATUS" || r.is_status() || r.args.size() < 2) continue;
    auto name = r.args[0].as_text();
    // Names are compared in wire form, as sent, so a STATUS answer about another mailbox is not
    // taken for this one.
    if (!name || *name != wire) continue;
    MailboxStatus st;
    st.mailbox = mailbox_name_from_wire(*name);
    const auto& list = r.args[1].items;
    // Names and numbers alternate: (MESSAGES 3 UIDNEXT 8) gives two entries. A name whose value is
    // not a number is left out.
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
      auto key = list[i].as_text();
      auto val = list[i + 1].as_number();
      if (key && val) st.items[ascii::upper(*key)] = *val;
    }
    return st;
  }
  // An OK completion without a matching answer is an error, so that the caller does not read
  // missing counts as zeros.
  return make_error(fmt::format("No STATUS answer for mailbox '{}'", mailbox));
}

namespace {

// Gathers what SELECT or EXAMINE answered, from untagged data and from the codes of status lines.
// When a number such as EXISTS comes more than once the last one stands, while the flags of
// several FLAGS answers add up.
MailboxInfo mailbox_info_of(const CommandAnswer& answer) {
  MailboxInfo info;
  auto code_number = [](const std::string& code, std::string_view key) -> std::optional<std::uint32_t> {
    // For the key UIDVALIDITY, 11 characters long, the first 12 of the code must be the name and a
    // space. What follows is read as the number, so "UIDVALIDITY 42" gives 42.
    if (ascii::upper(code.substr(0, key.size() + 1)) != std::string(key) + " ") return std::nullopt;
    Value v{Value::Kind::Atom, code.substr(key.size() + 1), {}, false};
    if (auto n = v.as_number()) return saturate32(*n);
    return std::nullopt;
  };
  for (const auto& r : answer.untagged) {
    if (r.name == "EXISTS" && r.number) info.exists = *r.number;
    if (r.name == "FLAGS" && !r.args.empty())
      for (const auto& f : r.args[0].items)
        if (auto t = f.as_text()) info.flags.push_back(*t);
    if (r.is_status()) {
      if (auto n = code_number(r.code, "UIDVALIDITY")) info.uid_validity = n;
      if (auto n = code_number(r.code, "UIDNEXT")) info.uid_next = n;
      if (auto kept = permanent_flags_of(r.code)) info.permanent_flags = std::move(kept);
    }
  }
  // Only the completion of the command tells how the mailbox was opened, and the code must be
  // READ-ONLY and nothing more.
  info.read_only = ascii::upper(answer.completion.code) == "READ-ONLY";
  return info;
}

// Merges the SEARCH answers of one command into an ascending list without repeats: "7 3" and "3 9"
// become 3, 7, 9. Numbers over 32 bits cannot be UIDs and are dropped.
std::vector<std::uint32_t> search_uids_of(const CommandAnswer& answer) {
  std::vector<std::uint32_t> uids;
  for (const auto& r : answer.untagged) {
    if (r.name != "SEARCH" || r.is_status()) continue;
    for (const auto& v : r.args)
      if (auto n = v.as_number(); n && *n <= 0xFFFFFFFFu) uids.push_back(static_cast<std::uint32_t>(*n));
  }
  std::sort(uids.begin(), uids.end());
  // unique removes only neighbours that are equal, so it depends on the sort before it.
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  return uids;
}

Result<std::vector<Piece>> mailbox_command(std::string_view command, std::string_view mailbox) {
  auto q = string_argument(mailbox_name_to_wire(mailbox), "mailbox", command);
  if (!q.ok()) return q.failure();
  return std::vector<Piece>{{std::string(command) + " "}, std::move(*q)};
}

Result<std::vector<Piece>> uid_search_command(const SearchCriteria& criteria) {
  auto pieces = search_pieces(criteria, "UID SEARCH");
  if (!pieces.ok()) return pieces.failure();
  // send_command recognises a search by this first piece, so the command name must stay at the
  // front and must not be a literal.
  pieces->insert(pieces->begin(), Piece{"UID SEARCH "});
  return pieces;
}

}  // namespace

Result<MailboxInfo> ImapClient::open_mailbox(std::string_view command, std::string_view mailbox) {
  auto pieces = mailbox_command(command, mailbox);
  if (!pieces.ok()) return pieces.failure();
  auto answer = run_ok(*pieces);
  if (!answer.ok()) return answer.failure();
  return mailbox_info_of(*answer);
}

Result<MailboxInfo> ImapClient::select(std::string_view mailbox) { return open_mailbox("SELECT", mailbox); }
Result<MailboxInfo> ImapClient::examine(std::string_view mailbox) { return open_mailbox("EXAMINE", mailbox); }

Result<std::vector<std::uint32_t>> ImapClient::uid_search(const SearchCriteria& criteria) {
  auto pieces = uid_search_command(criteria);
  if (!pieces.ok()) return pieces.failure();
  auto answer = run_ok(*pieces);
  if (!answer.ok()) return answer.failure();
  return search_uids_of(*answer);
}

// Opens and searches many folders without a round trip for each. Pairs of commands go out ahead of
// the answers, and the results are read in the order of the folders. A folder that fails fills
// only its own outcome, unless the connection is lost, which fails the rest as well.
std::vector<FolderSearchOutcome> ImapClient::examine_and_search(const std::vector<FolderSearch>& folders) {
  // A folder's two commands: the tags sent, or why one was not sent (an
  // empty tag: nothing sent and nothing wrong).
  struct Sent {
    Result<std::string> examine = std::string();
    Result<std::string> search = std::string();
  };
  std::deque<Sent> sent;
  std::size_t next_to_send = 0;
  // Known before the first command goes out: whether a criteria literal
  // waits for the go-ahead (a failure here fails every command below).
  (void)supports("LITERAL+");
  // A folder's EXAMINE and UID SEARCH go out one after the other, so the
  // search runs in the folder just opened.
  const auto send_more = [&] {
    // Counts two commands for each folder: with a limit of 8, four folders are in flight and a
    // fifth waits. The limit must be at least 2, or nothing is sent and the queue read below stays
    // empty.
    for (; next_to_send < folders.size() && (sent.size() + 1) * 2 <= kSurveyInFlight; ++next_to_send) {
      const FolderSearch& f = folders[next_to_send];
      Sent s;
      if (auto examine = mailbox_command("EXAMINE", f.folder); !examine.ok()) {
        // The search keeps its empty tag, because it would run in whatever folder was open before.
        s.examine = examine.failure();
      } else {
        s.examine = send_command(*examine);
        if (auto search = uid_search_command(f.criteria); !search.ok()) {
          // The EXAMINE is already out at this point, so its tag stays recorded and its answer is
          // still read.
          s.search = search.failure();
        } else if (s.examine.ok()) {
          s.search = send_command(*search);
        }
      }
      sent.push_back(std::move(s));
    }
  };
  const auto outcome_of = [&](const Result<std::string>& tag) -> Result<CommandAnswer> {
    if (!tag.ok()) return tag.failure();
    auto answer = await_answer(*tag);
    if (!answer.ok()) return answer.failure();
    if (auto done = completion_status(answer->completion); !done.ok()) return done.failure();
    return answer;
  };
  std::vector<FolderSearchOutcome> out(folders.size());
  for (FolderSearchOutcome& outcome : out) {
    // Refills the window before each result is read, so the queue has an entry for this folder
    // when front is called.
    send_more();
    Sent s = std::move(sent.front());
    sent.pop_front();
    auto opened = outcome_of(s.examine);
    // The search's answer is read whatever the EXAMINE's was, so none is
    // left behind for a later command.
    Result<std::vector<std::uint32_t>> uids = std::vector<std::uint32_t>{};
    // An error is passed on through outcome_of; an empty tag means that no search was sent.
    if (!s.search.ok() || !s.search->empty()) {
      auto searched = outcome_of(s.search);
      if (searched.ok()) {
        uids = search_uids_of(*searched);
      } else {
        uids = searched.failure();
      }
    }
    if (!opened.ok()) {
      // The search's result is not passed on, since without the EXAMINE it says nothing about this
      // folder.
      outcome.opened = opened.failure();
    } else {
      outcome.uid_validity = mailbox_info_of(*opened).uid_validity;
      outcome.uids = std::move(uids);
    }
  }
  return out;
}

namespace {

// A text value moved out of the response: a message body is held once.
std::optional<std::string> take_text(Value& v) {
  // NIL and lists answer none and are left as they were.
  if (v.kind != Value::Kind::Atom && v.kind != Value::Kind::String) return std::nullopt;
  return std::move(v.text);
}

}  // namespace

Result<FetchRecord> parse_fetch_record(const Response& r) {
  // For callers that need r afterwards: the copy, bodies included, is what the moving version
  // takes apart.
  Response copy = r;
  return parse_fetch_record(std::move(copy));
}

// Reads the list of names and values of one FETCH answer. Texts are moved out of r, which must not
// be read for them afterwards. Unknown names are passed over, but a name that is no text or a
// broken BODYSTRUCTURE fails the whole record.
Result<FetchRecord> parse_fetch_record(Response&& r) {
  FetchRecord rec;
  rec.seq = r.number.value_or(0);
  if (r.args.empty() || !r.args[0].is_list()) return make_error("Unable to parse response: malformed FETCH");
  auto& items = r.args[0].items;
  std::string upper_key;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    if (!items[i].is_atom() && !items[i].is_string()) return make_error("Unable to parse response: malformed FETCH");
    // Servers write the keys in upper case: a copy only for one that is not.
    std::string_view key = items[i].text;
    if (std::any_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      upper_key = ascii::upper(key);
      key = upper_key;
    }
    // key may still point into items[i], so only the value beside it may be moved from.
    Value& v = items[i + 1];
    if (key == "UID") {
      // A UID that is no number or exceeds 32 bits leaves uid empty, and such a record cannot be
      // matched to a requested message.
      if (auto n = v.as_number(); n && *n <= 0xFFFFFFFFu) rec.uid = static_cast<std::uint32_t>(*n);
    } else if (key == "RFC822.HEADER" || key == "BODY[HEADER]") {
      rec.header = take_text(v);
    } else if (key == "RFC822" || key == "BODY[]" || key.starts_with("BODY[]<")) {
      // The prefix test takes partial fetches as well: a server answers BODY[]<0.100> under the
      // name BODY[]<0>.
      rec.message = take_text(v);
    } else if (key.starts_with("BODY[") && key.size() > 6 && key.back() == ']') {
      // Takes sections such as BODY[1.2]. It must stand below the test for BODY[HEADER], which has
      // the same shape and would otherwise land here.
      rec.part = take_text(v);
    } else if (key == "RFC822.SIZE") {
      rec.size = v.as_number();
    } else if (key == "FLAGS") {
      std::vector<std::string> flags;
      for (const auto& f : v.items)
        if (auto t = f.as_text()) flags.push_back(*t);
      // Set even when the list is empty, so a message without flags differs from an answer that
      // did not mention flags.
      rec.flags = std::move(flags);
    } else if (key == "INTERNALDATE") {
      rec.internal_date = v.as_text();
    } else if (key == "BODYSTRUCTURE") {
      auto bs = parse_body_structure(v);
      if (!bs.ok()) return bs.failure();
      rec.body_structure = std::move(*bs);
    }
  }
  return rec;
}

Result<std::vector<FetchRecord>> ImapClient::fetch_command(std::string_view command, std::string_view set,
                                                           std::string_view items) {
  // An empty set cannot be written as a command, and the result is known without asking.
  if (set.empty()) return std::vector<FetchRecord>{};
  if (auto s = check_sequence_set(set, command); !s.ok()) return s.failure();
  if (auto s = no_line_breaks(items, "items", command); !s.ok()) return s.failure();
  auto answer = run_ok({{std::string(command) + " " + std::string(set) + " " + std::string(items)}});
  if (!answer.ok()) return answer.failure();
  std::vector<FetchRecord> out;
  for (auto& r : answer->untagged) {
    // A flag change the server reports on its own has the same form and is returned among the
    // records, so callers should match by UID or sequence number.
    if (r.name != "FETCH" || r.is_status() || !r.number) continue;
    auto rec = parse_fetch_record(std::move(r));
    if (!rec.ok()) return rec.failure();
    out.push_back(std::move(*rec));
  }
  return out;
}

Result<std::vector<FetchRecord>> ImapClient::fetch(std::string_view set, std::string_view items) {
  return fetch_command("FETCH", set, items);
}

Result<std::vector<FetchRecord>> ImapClient::uid_fetch(std::string_view set, std::string_view items) {
  return fetch_command("UID FETCH", set, items);
}

Status ImapClient::create(std::string_view mailbox) {
  auto q = string_argument(mailbox_name_to_wire(mailbox), "mailbox", "CREATE");
  if (!q.ok()) return q.failure();
  auto answer = run_ok({{"CREATE "}, *q});
  if (!answer.ok()) return answer.failure();
  return {};
}

Result<std::string> ImapClient::send_create(std::string_view mailbox) { return send_on_mailbox("CREATE", mailbox); }

Result<std::string> ImapClient::send_select_kept(std::string_view mailbox) { return send_kept("SELECT", mailbox); }
Result<std::string> ImapClient::send_examine_kept(std::string_view mailbox) { return send_kept("EXAMINE", mailbox); }

// Goes through send_command, which keeps the untagged answers that describe the mailbox; the tag
// belongs to await_opened. send_on_mailbox is the other path: it keeps nothing but the completion,
// for await_completion.
Result<std::string> ImapClient::send_kept(std::string_view command, std::string_view mailbox) {
  auto pieces = mailbox_command(command, mailbox);
  if (!pieces.ok()) return pieces.failure();
  // A mailbox name may go as a literal: whether to wait for the go-ahead.
  if (auto known = supports("LITERAL+"); !known.ok()) return known.failure();
  return send_command(*pieces);
}

Result<MailboxInfo> ImapClient::await_opened(const std::string& tag) {
  auto answer = await_answer(tag);
  if (!answer.ok()) return answer.failure();
  if (auto done = completion_status(answer->completion); !done.ok()) return done.failure();
  return mailbox_info_of(*answer);
}

Result<std::string> ImapClient::send_on_mailbox(std::string_view command, std::string_view mailbox) {
  auto pieces = mailbox_command(command, mailbox);
  if (!pieces.ok()) return pieces.failure();
  return send_awaited(*pieces);
}

// Sends a command of which only the outcome matters. Its tag is known through pipelined_ or, when
// it was refused early, through completions_, and await_completion looks in both.
Result<std::string> ImapClient::send_awaited(const std::vector<Piece>& pieces) {
  if (broken_) return *broken_;
  if (open_group_) return make_error("Unable to send a command: an APPEND group is still open");
  // A mailbox name may go as a literal: whether to wait for the go-ahead.
  if (auto known = supports("LITERAL+"); !known.ok()) return known.failure();
  const std::string tag = "A" + std::to_string(++counter_);
  if (auto s = write_out(tag + " "); !s.ok()) return s.failure();
  auto written = write_pieces(tag, pieces);
  if (!written.ok()) return written.failure();
  if (!*written) return tag;  // refused before a literal; the completion is kept
  if (auto s = write_out("\r\n"); !s.ok()) return s.failure();
  if (auto s = flush_out(); !s.ok()) return s.failure();
  // Added only after the whole command is out. A completion that comes earlier is a refusal at a
  // literal and is stored by await_continuation.
  pipelined_.insert(tag);
  return tag;
}

// Builds the text between the mailbox or the previous message and the literal. It starts with a
// space and ends without one: \Seen and \Flagged give " (\Seen \Flagged)", and no flags give "
// ()". The caller adds the space before the literal.
Result<std::string> ImapClient::message_arguments(const std::vector<std::string>& flags,
                                                  const std::optional<std::string>& internal_date) {
  std::string args = " (";
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (auto s = no_line_breaks(flags[i], "flags", "APPEND"); !s.ok()) return s.failure();
    if (i) args += ' ';
    args += flags[i];
  }
  args += ")";
  if (internal_date) {
    auto d = quote_argument(*internal_date, "date-time", "APPEND");
    if (!d.ok()) return d.failure();
    args += " " + *d;
  }
  return args;
}

Result<std::vector<ImapClient::Piece>> ImapClient::append_head(std::string_view mailbox,
                                                                 const std::vector<std::string>& flags,
                                                                 const std::optional<std::string>& internal_date) {
  auto q = string_argument(mailbox_name_to_wire(mailbox), "mailbox", "APPEND");
  if (!q.ok()) return q.failure();
  auto args = message_arguments(flags, internal_date);
  if (!args.ok()) return args.failure();
  // Asked while no command line has been started, since CAPABILITY could not be sent in the middle
  // of one.
  if (auto known = supports("LITERAL+"); !known.ok()) return known.failure();
  return std::vector<Piece>{{"APPEND "}, std::move(*q), {*args + " "}};
}

// Answers true when every piece is written, and false when the server completed the command at a
// literal. After false the caller must write nothing more for this tag, not even the line end.
Result<bool> ImapClient::write_pieces(const std::string& tag, const std::vector<Piece>& pieces) {
  for (const auto& p : pieces) {
    if (!p.literal) {
      if (auto s = write_out(p.text); !s.ok()) return s.failure();
      continue;
    }
    auto written = write_literal(tag, p.text);
    if (!written.ok() || !*written) return written;
  }
  return true;
}

// Asks the server only while no capability list has been seen. Commands in flight are not
// disturbed, as run files their answers.
Result<bool> ImapClient::supports(std::string_view name) {
  if (!capabilities_known_) {
    auto caps = run_ok({{"CAPABILITY"}});
    if (!caps.ok()) return caps.failure();
  }
  return has_capability(name);
}

// Waits for the go-ahead of a literal while answers to other commands go on arriving. True means
// the literal may be sent, false that the command with this tag has ended. Untagged answers that
// no command in flight claims are dropped.
Result<bool> ImapClient::await_continuation(const std::string& tag) {
  for (;;) {
    auto r = read_response();
    if (!r.ok()) return r.failure();
    if (r->kind == Response::Kind::Continuation) return true;
    // Worked out first, because keep_for_later may move the response away.
    const bool ends_this = r->kind == Response::Kind::Tagged && r->tag == tag;
    auto kept = keep_for_later(*r);
    if (!kept.ok()) return kept.failure();
    if (ends_this) {
      // Needed for a command that is not registered yet, such as an APPEND still being written.
      // The others have had their completion stored by keep_for_later.
      if (!*kept) completions_.emplace(tag, std::move(*r));
      return false;
    }
  }
}

// Sorts an answer to the command that waits for it. True means the response has been moved away,
// false that it is untouched and still the caller's. An error means the connection was dropped
// because a command collected too much. It must be called right after the response was read, since
// its size is taken from the parser's last one.
Result<bool> ImapClient::keep_for_later(Response& r) {
  if (r.kind == Response::Kind::Continuation) return false;
  if (r.kind == Response::Kind::Tagged) {
    for (Answering& a : answering_) {
      if (a.tag != r.tag) continue;
      a.answer.completion = std::move(r);
      a.complete = true;
      return true;
    }
    // erase also ends the command's time in flight: from here its tag is found in completions_ and
    // no longer in pipelined_.
    if (!pipelined_.erase(r.tag)) return false;
    completions_.emplace(r.tag, std::move(r));
    return true;
  }
  const bool fetched = r.name == "FETCH" && !r.is_status() && r.number;
  if (fetched) {
    if (OpenFetch* owner = owner_of(r)) {
      owner->early.push_back(std::move(r));
      return true;
    }
  }
  // With EXAMINE A5 and UID SEARCH A6 both open, "* SEARCH 4 9" goes to A6 even if A5 has not
  // completed. Other untagged data goes to the oldest command that is still open.
  const bool searched = r.name == "SEARCH" && !r.is_status();
  const bool search_open = searched && std::any_of(answering_.begin(), answering_.end(), [](const Answering& a) {
                             return !a.complete && a.search;
                           });
  for (Answering& a : answering_) {
    if (a.complete || (search_open && !a.search)) continue;
    a.collected += std::max(parser_.last_text_bytes(), CommandLimits::kAnswerOverhead);
    if (a.collected > command_limits_.max_collected_bytes)
      return lost_connection(fmt::format("The server sent more than {} bytes of answers to one command",
                                         command_limits_.max_collected_bytes));
    a.answer.untagged.push_back(std::move(r));
    return true;
  }
  return false;
}

// Pipelines a command whose untagged answers matter. They collect in its answering_ entry until
// await_answer takes them out.
Result<std::string> ImapClient::send_command(const std::vector<Piece>& pieces) {
  if (broken_) return *broken_;
  if (open_group_) return make_error("Unable to send a command: an APPEND group is still open");
  const std::string tag = "A" + std::to_string(++counter_);
  const bool search = !pieces.empty() && !pieces.front().literal &&
                      (ascii::upper(pieces.front().text).starts_with("UID SEARCH") ||
                       ascii::upper(pieces.front().text).starts_with("SEARCH"));
  // Registered before the first byte is written, because a literal may have to wait for the
  // go-ahead, and answers read meanwhile must find their owner.
  answering_.push_back(Answering{tag, {}, 0, false, search});
  if (auto s = write_out(tag + " "); !s.ok()) return s.failure();
  auto written = write_pieces(tag, pieces);
  if (!written.ok()) return written.failure();
  if (!*written) return tag;  // refused before a literal: its completion is kept
  if (auto s = write_out("\r\n"); !s.ok()) return s.failure();
  if (auto s = flush_out(); !s.ok()) return s.failure();
  return tag;
}

// Commands may be awaited in any order, since answers for the others are filed while this one is
// read. The tag is used up by success; a second call with it is an error. An answer that is
// already complete is returned without reading.
Result<CommandAnswer> ImapClient::await_answer(const std::string& tag) {
  auto mine = std::find_if(answering_.begin(), answering_.end(), [&](const Answering& a) { return a.tag == tag; });
  if (mine == answering_.end()) return make_error("Unable to parse response: no command " + tag + " in flight");
  start_command();
  while (!mine->complete) {
    auto r = read_response();
    if (!r.ok()) return r.failure();
    auto kept = keep_for_later(*r);
    if (!kept.ok()) return kept.failure();
    // The iterator may have moved with the deque.
    mine = std::find_if(answering_.begin(), answering_.end(), [&](const Answering& a) { return a.tag == tag; });
  }
  CommandAnswer answer = std::move(mine->answer);
  answering_.erase(mine);
  return answer;
}

// LITERAL+ (RFC 7888) lets every literal go without the go-ahead, LITERAL-
// those of 4096 bytes or less.
bool ImapClient::non_synchronizing(std::size_t size) const {
  return has_capability("LITERAL+") || (size <= kLiteralMinusMost && has_capability("LITERAL-"));
}

// Shared by the pipelined paths. False means that the server refused while it was asked for the
// go-ahead: the literal was not sent and the completion is stored.
Result<bool> ImapClient::write_literal(const std::string& tag, std::string_view literal) {
  if (non_synchronizing(literal.size())) {
    if (auto s = write_out(fmt::format("{{{}+}}\r\n", literal.size())); !s.ok()) return s.failure();
  } else {
    if (auto s = write_out(fmt::format("{{{}}}\r\n", literal.size())); !s.ok()) return s.failure();
    if (auto s = flush_out(); !s.ok()) return s.failure();
    auto go_ahead = await_continuation(tag);
    if (!go_ahead.ok() || !*go_ahead) return go_ahead;
  }
  if (auto s = write_out(literal); !s.ok()) return s.failure();
  return true;
}

// The waiting form of send_append. A refusal that came before the message was sent is found by
// await_completion in the same way as a later one.
Status ImapClient::append(std::string_view mailbox, std::string_view message, const std::vector<std::string>& flags,
                          const std::optional<std::string>& internal_date) {
  auto tag = send_append(mailbox, message, flags, internal_date);
  if (!tag.ok()) return tag.failure();
  return await_completion(*tag);
}

// The message is written from the caller's bytes: nothing is copied.
Result<std::string> ImapClient::send_append(std::string_view mailbox, std::string_view message,
                                            const std::vector<std::string>& flags,
                                            const std::optional<std::string>& internal_date) {
  if (open_group_) return make_error("Unable to send APPEND: an APPEND group is still open");
  auto head = append_head(mailbox, flags, internal_date);
  if (!head.ok()) return head.failure();
  // Checked before a tag is taken; from here on each write makes the same check itself.
  if (broken_) return *broken_;
  const std::string tag = "A" + std::to_string(++counter_);
  if (auto s = write_out(tag + " "); !s.ok()) return s.failure();
  auto head_written = write_pieces(tag, *head);
  if (!head_written.ok()) return head_written.failure();
  if (!*head_written) return tag;  // refused at the mailbox; the completion is kept
  auto written = write_literal(tag, message);
  if (!written.ok()) return written.failure();
  if (!*written) return tag;  // refused before the literal; the completion is kept
  if (auto s = write_out("\r\n"); !s.ok()) return s.failure();
  if (auto s = flush_out(); !s.ok()) return s.failure();
  // The message is out and its fate still open. The caller can send more and collect the
  // completions later by tag.
  pipelined_.insert(tag);
  return tag;
}

// Starts one APPEND that carries several messages and leaves its line open after the mailbox.
// add_to_append_group writes each message, and end_append_group closes the line, which has to
// happen before the completion can be awaited. The returned tag stands for the whole group.
Result<std::string> ImapClient::begin_append_group(std::string_view mailbox) {
  if (open_group_) return make_error("Unable to send APPEND: an APPEND group is still open");
  auto q = string_argument(mailbox_name_to_wire(mailbox), "mailbox", "APPEND");
  if (!q.ok()) return q.failure();
  if (auto known = supports("LITERAL+"); !known.ok()) return known.failure();
  if (broken_) return *broken_;
  const std::string tag = "A" + std::to_string(++counter_);
  if (auto s = write_out(tag + " APPEND "); !s.ok()) return s.failure();
  auto written = write_pieces(tag, {*q});
  if (!written.ok()) return written.failure();
  if (!*written) return tag;  // refused at the mailbox: no group opens; the completion is kept
  open_group_ = tag;
  // Registered while the command is still being written, unlike a single APPEND: a refusal can
  // arrive at any of the messages and is then filed under this tag.
  pipelined_.insert(tag);
  return tag;
}

Result<bool> ImapClient::add_to_append_group(std::string_view message, const std::vector<std::string>& flags,
                                             const std::optional<std::string>& internal_date) {
  // A lost connection ended the group: that is no refusal by the server.
  if (broken_) return *broken_;
  // False says that the server has ended the group or that none was opened; the reason comes from
  // await_completion with the group's tag.
  if (!open_group_) return false;
  auto args = message_arguments(flags, internal_date);
  // Refused arguments leave the group open and its line unchanged, because nothing has been
  // written yet.
  if (!args.ok()) return args.failure();
  if (auto s = write_out(*args + " "); !s.ok()) return s.failure();
  auto written = write_literal(*open_group_, message);
  if (!written.ok()) return written.failure();
  if (!*written) {
    // The completion has been stored by now, so the group is closed without a line end: the server
    // has stopped reading this command.
    pipelined_.erase(*open_group_);
    open_group_.reset();
    return false;
  }
  // Flushed at once, so the server stores each message while the next is fetched.
  if (auto s = flush_out(); !s.ok()) return s.failure();
  return true;
}

Status ImapClient::end_append_group() {
  if (broken_) return *broken_;
  if (!open_group_) return {};
  // Cleared before the write, so that await_completion accepts the tag. The tag itself stays in
  // pipelined_ until the server answers.
  open_group_.reset();
  if (auto s = write_out("\r\n"); !s.ok()) return s;
  if (auto s = flush_out(); !s.ok()) return s.failure();
  return {};
}

// Waits for the outcome of a command sent by send_append, send_create or an APPEND group. The
// stored completions are looked at first, so one that arrived earlier costs no read and is found
// even after the connection was lost.
Status ImapClient::await_completion(const std::string& tag) {
  start_command();
  for (;;) {
    if (auto it = completions_.find(tag); it != completions_.end()) {
      Response completion = std::move(it->second);
      completions_.erase(it);
      return completion_status(completion);
    }
    // Reading on would wait for a completion that cannot come, for instance when the tag was
    // awaited before.
    if (!pipelined_.count(tag)) return make_error("Unable to parse response: no command " + tag + " in flight");
    // The server cannot complete a command whose line is unfinished, so waiting here would last
    // until a time limit.
    if (open_group_ == tag) return make_error("Unable to parse response: APPEND group " + tag + " is still open");
    auto r = read_response();
    if (!r.ok()) return r.failure();
    if (auto kept = keep_for_later(*r); !kept.ok()) return kept.failure();
  }
}

// Pipelines a fetch whose records are read one at a time with next_fetched. The set and the kinds
// of data asked for are kept with the tag, because FETCH answers carry no tag and owner_of has to
// match them by content.
Result<std::string> ImapClient::send_uid_fetch(std::string_view set, std::string_view items) {
  if (open_group_) return make_error("Unable to send a command: an APPEND group is still open");
  if (auto s = check_sequence_set(set, "UID FETCH"); !s.ok()) return s.failure();
  if (auto s = no_line_breaks(items, "items", "UID FETCH"); !s.ok()) return s.failure();
  if (broken_) return *broken_;
  const std::string tag = "A" + std::to_string(++counter_);
  if (auto s = write_out(fmt::format("{} UID FETCH {} {}\r\n", tag, set, items)); !s.ok()) return s.failure();
  if (auto s = flush_out(); !s.ok()) return s.failure();
  pipelined_.insert(tag);
  open_fetches_.push_back(OpenFetch{tag, UidRanges(set), fetch_kinds_asked(items), {}});
  return tag;
}

// The pointer holds only until a fetch is added to the list or removed from it, so it must not be
// kept across reads or sends.
ImapClient::OpenFetch* ImapClient::open_fetch(const std::string& tag) {
  for (OpenFetch& f : open_fetches_)
    if (f.tag == tag) return &f;
  return nullptr;
}

// Finds the open fetch that a record most likely answers: its set must contain the UID, and what
// it asked for must fit what the record carries. A record without a UID has no owner here.
ImapClient::OpenFetch* ImapClient::owner_of(const Response& fetch) {
  const auto uid = fetch_uid(fetch);
  if (!uid) return nullptr;
  const unsigned carried = fetch_kinds_carried(fetch);
  OpenFetch* best = nullptr;
  int best_fit = -1;
  for (OpenFetch& f : open_fetches_) {
    // A command already complete has had all of its answer.
    if (!f.uids.contains(*uid) || !pipelined_.count(f.tag)) continue;
    const int fit = fetch_fit(f.kinds, carried);
    // The comparison is strict, so among equal fits the command sent first wins.
    if (fit > best_fit) {
      best = &f;
      best_fit = fit;
    }
  }
  return best;
}

// Answers the next record of one fetch or, at the end, its completion. An error of the call itself
// means that the connection is lost or the tag unknown; a record that cannot be parsed comes back
// inside Fetched with a failed status, and it is the caller who decides whether to go on.
Result<ImapClient::Fetched> ImapClient::next_fetched(const std::string& tag) {
  // The deadline starts once for each tag and not for each record, so it bounds the whole answer.
  if (clocked_fetch_ != tag) {
    clocked_fetch_ = tag;
    start_command();
  }
  for (;;) {
    // What arrived for it while another command's answer was read comes first.
    if (OpenFetch* mine = open_fetch(tag); mine && !mine->early.empty()) {
      Response early = std::move(mine->early.front());
      mine->early.pop_front();
      auto rec = parse_fetch_record(std::move(early));
      if (!rec.ok()) return Fetched{false, rec.failure(), std::nullopt};
      return Fetched{false, {}, std::move(*rec)};
    }
    // Looked at only after the early records are used up; otherwise the completion would end the
    // fetch while some of them were still waiting.
    if (auto it = completions_.find(tag); it != completions_.end()) {
      Fetched done{true, completion_status(it->second), std::nullopt};
      completions_.erase(it);
      std::erase_if(open_fetches_, [&](const OpenFetch& f) { return f.tag == tag; });
      return done;
    }
    if (!pipelined_.count(tag)) return make_error("Unable to parse response: no command " + tag + " in flight");
    auto r = read_response();
    if (!r.ok()) return r.failure();
    const bool fetched = r->kind == Response::Kind::Untagged && r->name == "FETCH" && !r->is_status() && r->number;
    if (!fetched) {
      if (auto kept = keep_for_later(*r); !kept.ok()) return kept.failure();
      continue;
    }
    // The answer of another command in flight waits for its reader.
    if (OpenFetch* owner = owner_of(*r); owner && owner->tag != tag) {
      owner->early.push_back(std::move(*r));
      continue;
    }
    // Records without an owner, such as flag changes that name no UID, also end up here and are
    // handed to whichever fetch is being read.
    auto rec = parse_fetch_record(std::move(*r));
    if (!rec.ok()) return Fetched{false, rec.failure(), std::nullopt};
    return Fetched{false, {}, std::move(*rec)};
  }
}

Status ImapClient::uid_fetch_each(std::string_view set, std::string_view items, const FetchRecordSink& sink) {
  return uid_fetch_each_of({std::string(set)}, items, sink);
}

Status ImapClient::uid_fetch_each_of(const std::vector<std::string>& sets, std::string_view items,
                                     const FetchRecordSink& sink) {
  std::vector<WeighedSet> unweighed;
  unweighed.reserve(sets.size());
  for (const std::string& set : sets) unweighed.push_back({set, 0});
  // Weights of 0 never reach the byte limit, so only the limit of two commands holds. UIDs that
  // bring no body are not named to the sink.
  return fetch_sets(unweighed, items, 2, std::numeric_limits<std::uint64_t>::max(), false, sink);
}

Status ImapClient::uid_fetch_each_within(const std::vector<WeighedSet>& sets, std::string_view items,
                                         std::uint64_t bytes_in_flight, const FetchRecordSink& sink,
                                         const AfterLastSent& after_last_sent) {
  return fetch_sets(sets, items, kMostFetchesInFlight, bytes_in_flight, true, sink, after_last_sent);
}

// Keeps a window of fetches in flight, limited by their number and their weight. Answers are
// handed on strictly in the order of the sets, and each finished set makes room for the next. On a
// failure with others still in flight the connection is dropped, because their answers would run
// into later commands.
Status ImapClient::fetch_sets(const std::vector<WeighedSet>& sets, std::string_view items, std::size_t most_commands,
                              std::uint64_t most_bytes, bool name_left_out, const FetchRecordSink& sink,
                              const AfterLastSent& after_last_sent) {
  struct Sent {
    std::string tag;
    std::uint64_t bytes;
    std::vector<std::uint32_t> asked;
  };
  std::deque<Sent> sent;
  std::uint64_t bytes = 0;
  std::size_t next = 0;
  bool told = false;  // after_last_sent has been called
  const auto send_more = [&]() -> Status {
    for (; next < sets.size() && sent.size() < most_commands; ++next) {
      if (sets[next].set.empty()) continue;
      // With a limit of 100 and sets of 60 and 50, the second waits until the first is handed on.
      // A set heavier than the limit still goes out when nothing else is in flight, so it cannot
      // block the loop.
      if (!sent.empty() && bytes + sets[next].bytes > most_bytes) break;
      auto tag = send_uid_fetch(sets[next].set, items);
      if (!tag.ok()) return tag.failure();
      sent.push_back({std::move(*tag), sets[next].bytes, UidRanges(sets[next].set).listed(kMostOrdered)});
      bytes += sets[next].bytes;
    }
    // Runs once, as soon as no set is left to send, which may be long before the answers are read.
    // With no sets at all it still runs.
    if (next == sets.size() && after_last_sent && !told) {
      told = true;
      after_last_sent();
    }
    return {};
  };
  Status sent_ok = send_more();
  while (sent_ok.ok() && !sent.empty()) {
    // Once commands of the caller's own may have gone out behind the last
    // one, a UID is not asked for again: they may have opened another folder.
    const bool may_ask_again = !(told && after_last_sent);
    Status handed = hand_on_in_order(sent.front().tag, sent.front().asked, items, name_left_out, may_ask_again, sink);
    bytes -= sent.front().bytes;
    sent.pop_front();
    if (!handed.ok()) {
      // A later command's answer is still on its way: the session cannot go on.
      if (!sent.empty() && !broken_) lost_connection("The connection was dropped in the middle of an answer");
      return handed;
    }
    sent_ok = send_more();
  }
  if (!sent_ok.ok() && !sent.empty() && !broken_)
    lost_connection("The connection was dropped in the middle of an answer");
  return sent_ok;
}

// Reads one fetch to its end and gives the records to the sink in the order they were asked for,
// whatever order the server chose. A record ahead of its turn waits in held. When bodies are
// wanted, one without a body waits as well, since the body may follow in a second answer.
Status ImapClient::hand_on_in_order(const std::string& tag, const std::vector<std::uint32_t>& asked,
                                    std::string_view items, bool name_left_out, bool may_ask_again,
                                    const FetchRecordSink& sink) {
  const bool bodies = (fetch_kinds_asked(items) & kFetchBody) != 0;
  std::unordered_map<std::uint32_t, std::size_t> place_of;
  place_of.reserve(asked.size());
  // emplace keeps the first place of a UID that is listed twice.
  for (std::size_t i = 0; i < asked.size(); ++i) place_of.emplace(asked[i], i);
  // Records that came before their turn, by place; they are part of what
  // is in flight, so the caller's bound on it holds them too.
  std::map<std::size_t, FetchRecord> held;
  std::size_t next = 0;
  const auto carries_body = [](const FetchRecord& r) { return r.message || r.part; };
  const auto hand = [&](FetchRecord&& record) -> Status {
    const auto handed_at = std::chrono::steady_clock::now();
    Status taken = sink(std::move(record));
    // The command's time bound is the server's time, not the reader's.
    if (deadline_ != std::chrono::steady_clock::time_point::max())
      deadline_ += std::chrono::steady_clock::now() - handed_at;
    // The rest of the answer is still on its way: the session cannot go on.
    if (!taken.ok()) lost_connection("The connection was dropped in the middle of an answer");
    return taken;
  };
  // Hands on the records whose turn has come; with `to_end`, every one
  // held, and with `answered` (the answer is whole) a UID nothing came for
  // as a record of its UID alone, in its place.
  const auto flush = [&](bool to_end, bool answered) -> Status {
    // For 4, 7, 9 asked, an early 7 is held. When 4 comes, both go out and next stands at 9. If 9
    // never comes, the closing flush passes over it or names it.
    while (next < asked.size()) {
      auto it = held.find(next);
      const bool ready = it != held.end() && (!bodies || carries_body(it->second));
      if (!ready && !to_end) break;
      const std::uint32_t uid = asked[next++];
      if (it == held.end()) {
        // A UID is named as left out only when the answer was complete: after a refusal its
        // absence proves nothing.
        if (!answered || !bodies || !name_left_out) continue;
        FetchRecord left_out;
        left_out.uid = uid;
        if (Status s = hand(std::move(left_out)); !s.ok()) return s;
        continue;
      }
      FetchRecord record = std::move(it->second);
      held.erase(it);
      if (Status s = hand(std::move(record)); !s.ok()) return s;
    }
    return {};
  };
  const auto file = [&](FetchRecord&& record) -> Status {
    auto at = record.uid ? place_of.find(*record.uid) : place_of.end();
    // Unasked (a flag change of another message) or past its turn: as it comes.
    if (at == place_of.end() || at->second < next) return hand(std::move(record));
    // try_emplace leaves record untouched when the place is taken, so the next line may still read
    // it and move it.
    auto [slot, fresh] = held.try_emplace(at->second, std::move(record));
    // A second answer for the same UID replaces the first, except that one without a body does not
    // push out one that has it.
    if (!fresh && (carries_body(record) || !carries_body(slot->second))) slot->second = std::move(record);
    return flush(false, false);
  };
  // Reads the answer of `reading` to its completion, whose outcome it answers.
  const auto read_to_end = [&](const std::string& reading) -> Status {
    for (;;) {
      auto got = next_fetched(reading);
      if (!got.ok()) return got.failure();
      if (got->done) return got->status;
      if (!got->status.ok()) {
        // The status returned is still the parse error, while later commands see the dropped
        // connection.
        lost_connection("The connection was dropped in the middle of an answer");
        return got->status;
      }
      if (Status s = file(std::move(*got->record)); !s.ok()) return s;
    }
  };
  Status outcome = read_to_end(tag);
  // A refusal on a live connection goes on, so that what did arrive still reaches the sink before
  // the refusal is returned.
  if (!outcome.ok() && broken_) return outcome;
  // Only where the caller wants the UIDs left out named (a run's fetch):
  // one message asked for by the page is simply not there.
  if (outcome.ok() && bodies && may_ask_again && name_left_out) {
    std::vector<std::uint32_t> missing;
    // Places before next have been handed on already. From there, a UID is missing when nothing
    // came or when its record has no body.
    for (std::size_t i = next; i < asked.size(); ++i) {
      auto it = held.find(i);
      if (it == held.end() || !carries_body(it->second)) missing.push_back(asked[i]);
    }
    std::sort(missing.begin(), missing.end());
    if (!missing.empty()) {
      // A server may complete a command before all of its answer is out:
      // what it left without a body is asked for once more.
      auto again = send_uid_fetch(uid_ranges(missing), items);
      if (!again.ok()) return again.failure();
      // The new records pass through the same filing and keep their order, and those of other sets
      // in flight are set aside by next_fetched. If the server refuses this second request, the
      // UIDs stay missing and the first outcome still counts.
      Status refetched = read_to_end(*again);
      if (!refetched.ok() && broken_) return refetched;
    }
  }
  // Hands on everything still held, with or without a body, before the outcome is reported.
  if (Status s = flush(true, outcome.ok()); !s.ok()) return s;
  return outcome;
}

namespace {

// One kind of namespace: NIL, or a list of ("prefix" "delimiter" ...)
// descriptions; extension data after the delimiter is passed over.
std::vector<NamespaceEntry> namespace_entries(const Value& kind) {
  std::vector<NamespaceEntry> out;
  if (!kind.is_list()) return out;
  for (const Value& description : kind.items) {
    if (!description.is_list() || description.items.size() < 2) continue;
    const Value& prefix = description.items[0];
    const Value& delimiter = description.items[1];
    if (!prefix.is_string()) continue;
    // A description whose prefix or delimiter has the wrong form is passed over, and the others
    // are kept.
    if (!delimiter.is_string() && !delimiter.is_nil()) continue;
    NamespaceEntry entry{mailbox_name_from_wire(prefix.text), std::nullopt};
    // NIL leaves the delimiter empty, which in IMAP means that the names have no hierarchy.
    if (delimiter.is_string()) entry.delimiter = delimiter.text;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

std::optional<Namespaces> parse_namespaces(const Response& r) {
  if (r.kind != Response::Kind::Untagged || r.is_status() || r.name != "NAMESPACE" || r.args.size() < 3)
    return std::nullopt;
  // The order is fixed by RFC 2342: personal, other users' and shared namespaces.
  return Namespaces{namespace_entries(r.args[0]), namespace_entries(r.args[1]), namespace_entries(r.args[2])};
}

namespace {

Result<std::optional<Namespaces>> namespaces_of(const Result<CommandAnswer>& answer) {
  if (!answer.ok()) return answer.failure();
  if (auto s = ImapClient::completion_status(answer->completion); !s.ok()) return s.failure();
  for (const auto& r : answer->untagged)
    if (auto parsed = parse_namespaces(r)) return std::optional<Namespaces>(std::move(*parsed));
  // A server that offers the command and answers no namespace has none to say.
  return std::optional<Namespaces>(Namespaces{});
}

}  // namespace

Result<std::optional<Namespaces>> ImapClient::namespaces() {
  auto offered = supports("NAMESPACE");
  if (!offered.ok()) return offered.failure();
  // Empty means that the server lacks the command, which differs from a present value with empty
  // lists.
  if (!*offered) return std::optional<Namespaces>{};
  return namespaces_of(run({{"NAMESPACE"}}));
}

// Does not ask for the capability first, so a server without it answers with a refusal that
// await_namespaces returns as an error.
Result<std::string> ImapClient::send_namespaces() { return send_command({Piece{"NAMESPACE"}}); }

Result<std::optional<Namespaces>> ImapClient::await_namespaces(const std::string& tag) {
  return namespaces_of(await_answer(tag));
}

// Ends the session and closes the connection whatever the server answers. A BYE seen at any time
// counts as a logout even when the completion never came, since servers may close right after it.
Result<LogoutOutcome> ImapClient::logout() {
  // run and not run_ok, so that a refused completion can still be examined after the close.
  auto answer = run({{"LOGOUT"}});
  bool saw_bye = bye_text_.has_value();
  close();
  if (!answer.ok()) {
    if (saw_bye) return LogoutOutcome::Bye;
    return answer.failure();
  }
  if (auto s = completion_status(answer->completion); !s.ok()) {
    if (answer->completion.status == "BYE") return LogoutOutcome::Bye;
    return s.failure();
  }
  return LogoutOutcome::Ok;
}

}  // namespace corvane::imap
