/*
 * A scripted IMAP server for tests that answers from mailboxes held in memory. The constructor
 * fills the folders, listens on a loopback port and starts the accept thread, which gives each
 * client a thread of its own. That thread reads a line, records it, and hands tag, command name
 * and the remaining text to answer, which replies through put or complete. At set places drop_here
 * decides whether the one configured drop happens now. The connections share folders, command log
 * and drop counts under mu_, and the waiting loops watch stopping_, which the destructor sets.
 */
#include "answering_imap_server.h"

#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace corvane::testing {
namespace {

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, which a plain char can hold for bytes
  // above 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Writes an IMAP quoted string: a"b becomes "a\"b".
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The literal marker at the end of a line: its size and whether it is
// LITERAL+ ({n+}).
struct LiteralMarker {
  std::size_t size = 0;
  bool plus = false;
};

std::optional<LiteralMarker> literal_at_end(const std::string& line) {
  if (line.empty() || line.back() != '}') return std::nullopt;
  const auto open = line.rfind('{');
  if (open == std::string::npos) return std::nullopt;
  // The characters between the braces: for "A {12}" the brace is at 2 and the size is 6, so 6 - 2
  // - 2 = 2 characters, "12".
  std::string inside = line.substr(open + 1, line.size() - open - 2);
  LiteralMarker m;
  if (!inside.empty() && inside.back() == '+') {
    m.plus = true;
    inside.pop_back();
  }
  if (inside.empty() || !std::all_of(inside.begin(), inside.end(), ::isdigit)) return std::nullopt;
  // A number too large for unsigned long throws here; the thread started in accept_loop catches it
  // and ends the connection.
  m.size = std::stoul(inside);
  return m;
}

// Reads one argument from the front of `rest`: an atom, a quoted string or
// a parenthesised list (as its text with the parentheses); the rest loses it
// and the space after it.
std::string take_argument(std::string& rest) {
  std::size_t i = 0;
  std::string out;
  if (rest.empty()) return out;
  if (rest[0] == '"') {
    for (i = 1; i < rest.size() && rest[i] != '"'; ++i) {
      // A backslash is dropped and the character after it kept, so "a\"b" is read as a"b and its
      // inner quote does not end the string.
      if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
      out += rest[i];
    }
    ++i;
  } else if (rest[0] == '(') {
    int depth = 0;
    for (; i < rest.size(); ++i) {
      if (rest[i] == '(') ++depth;
      // Stops at the parenthesis that closes the first one, so "(a (b)) c" gives "(a (b))" and
      // leaves "c".
      if (rest[i] == ')' && --depth == 0) break;
    }
    out = rest.substr(0, std::min(i + 1, rest.size()));
    ++i;
  } else {
    while (i < rest.size() && rest[i] != ' ') out += rest[i++];
  }
  // An unclosed quote or list leaves i one past the end, hence the min. On non-empty text a call
  // removes at least one character, which is what ends the loops that take arguments until nothing
  // is left.
  rest.erase(0, std::min(rest.size(), i));
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return out;
}

// The numbers of a sequence set ("1,3:5,7:*") among `known`, ascending.
std::vector<std::uint32_t> in_set(const std::string& set, const std::vector<std::uint32_t>& known) {
  // The star stands for the last known number, so `known` must be ascending. With 2, 4 and 9
  // known, "3:*" becomes 3 to 9 and selects 4 and 9.
  const std::uint32_t top = known.empty() ? 0 : known.back();
  auto number = [&](const std::string& s) -> std::uint32_t { return s == "*" ? top : static_cast<std::uint32_t>(std::stoul(s)); };
  std::vector<std::uint32_t> out;
  std::size_t start = 0;
  while (start <= set.size()) {
    std::size_t comma = set.find(',', start);
    if (comma == std::string::npos) comma = set.size();
    const std::string part = set.substr(start, comma - start);
    if (!part.empty()) {
      const auto colon = part.find(':');
      std::uint32_t lo = number(part.substr(0, colon));
      std::uint32_t hi = colon == std::string::npos ? lo : number(part.substr(colon + 1));
      // A range may be written either way round. With 9 as the highest number, "12:*" becomes 9 to
      // 12 and still selects 9.
      if (lo > hi) std::swap(lo, hi);
      for (auto k : known)
        if (k >= lo && k <= hi) out.push_back(k);
    }
    // After the last part comma equals the set's size, so start goes one past it and the loop
    // ends.
    start = comma + 1;
  }
  std::sort(out.begin(), out.end());
  // Overlapping parts such as "1:3,2" would otherwise give message 2 twice.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The blank line belongs to the result; bytes without one count as header throughout.
std::string header_of(const std::string& bytes) {
  const auto end = bytes.find("\r\n\r\n");
  return end == std::string::npos ? bytes : bytes.substr(0, end + 4);
}

// The field and value of a HEADER key among search criteria, if any.
std::optional<std::pair<std::string, std::string>> header_criterion(std::string rest) {
  while (!rest.empty()) {
    if (upper(take_argument(rest)) != "HEADER") continue;
    // Field and value are taken in separate statements because both calls shorten `rest`, and the
    // order in which C++ evaluates a call's arguments is not fixed.
    std::string field = take_argument(rest);
    return std::make_pair(field, take_argument(rest));
  }
  return std::nullopt;
}

// The day of a SEARCH SINCE key among the criteria ("SINCE 05-Jan-2024"), or
// of an INTERNALDATE ("05-Jan-2024 10:00:00 +0000"), as (year, month, day).
using Day = std::tuple<int, int, int>;
// Reads by position from the first dash and returns the parts in an order that makes tuple
// comparison chronological.
std::optional<Day> day_of(const std::string& date) {
  static const std::string kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
  const auto dash = date.find('-');
  // For "05-Jan-2024" the dash is at 2, so at least 11 characters are needed: the month starts at
  // 3 and the year at 6.
  if (dash == std::string::npos || date.size() < dash + 9) return std::nullopt;
  const auto month = kMonths.find(upper(date.substr(dash + 1, 3)));
  if (month == std::string::npos) return std::nullopt;
  try {
    // Each month name takes three letters of kMonths: FEB is found at 3, and 3 / 3 + 1 = 2. A day
    // or year that is no number makes stoi throw, and the date counts as unreadable.
    return Day{std::stoi(date.substr(dash + 5, 4)), static_cast<int>(month / 3) + 1, std::stoi(date.substr(0, dash))};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
std::optional<Day> since_criterion(std::string rest) {
  while (!rest.empty()) {
    if (upper(take_argument(rest)) == "SINCE") return day_of(take_argument(rest));
  }
  return std::nullopt;
}

// Whether a field of that name in the message's header section holds the
// value (case-insensitive), as HEADER matches.
bool header_holds(const std::string& bytes, const std::string& field, const std::string& value) {
  // The line feed put in front lets the first header line match like the others, and the one in
  // `name` ties the match to a line's start: a search for Subject does not stop at X-Subject.
  const std::string header = "\n" + upper(header_of(bytes));
  const std::string name = "\n" + upper(field) + ":";
  for (std::size_t at = header.find(name); at != std::string::npos; at = header.find(name, at + 1)) {
    const std::size_t end = header.find('\n', at + 1);
    if (header.substr(at, end == std::string::npos ? std::string::npos : end - at).find(upper(value)) !=
        std::string::npos)
      return true;
  }
  return false;
}

}  // namespace

// One client connection, served on its own thread.
class AnsweringConnection {
 public:
  // The descriptor is borrowed: the thread that calls serve closes it afterwards.
  AnsweringConnection(AnsweringImapServer& server, int fd) : server_(server), fd_(fd) {}

  void serve() {
    // The greeting comes before any command and already carries the capabilities.
    if (!put("* OK [CAPABILITY " + server_.options_.capabilities + "] ready\r\n")) return;
    std::string line;
    while (!ended_ && read_line(line)) {
      record(line);
      std::string rest = line;
      const std::string tag = take_argument(rest);
      std::string name = upper(take_argument(rest));
      if (name == "UID") name += " " + upper(take_argument(rest));
      if (name == "UID FETCH" && options().later_fetch_first && line_within(std::chrono::milliseconds(300))) {
        // Only a copy is examined, so a line that turns out to be another command stays in in_ and
        // is read in its turn.
        std::string second = in_.substr(0, in_.find("\r\n"));
        std::string second_rest = second;
        const std::string second_tag = take_argument(second_rest);
        std::string second_name = upper(take_argument(second_rest));
        if (second_name == "UID") second_name += " " + upper(take_argument(second_rest));
        if (second_name == "UID FETCH") {
          // The 2 is for the line end, which `second` does not hold.
          in_.erase(0, second.size() + 2);
          record(second);
          if (!answer(second_tag, second_name, second_rest)) return;
        }
      }
      if (!answer(tag, name, rest)) return;
    }
  }

  // The connection is dropped: after this, nothing more is read or sent.
  void drop(DropManner manner) {
    ended_ = true;
    if (manner == DropManner::Bye) put("* BYE Server shutting down.\r\n");
    if (manner == DropManner::Reset) {
      // Linger on with a time of zero makes the later close send a reset instead of an orderly
      // end. The close comes when serve has returned, so the socket is not shut down here.
      linger l{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    } else {
      ::shutdown(fd_, SHUT_RDWR);
    }
  }

 private:
  using Folder = AnsweringImapServer::Folder;

  const AnsweringOptions& options() const { return server_.options_; }

  // The folders LIST gives with their flags, bare parents among them where
  // the server lists them. Called with the mailboxes locked.
  std::map<std::string, std::string> listed_folders() const {
    std::map<std::string, std::string> out;
    const std::string& delimiter = options().delimiter;
    for (const auto& [folder, _] : server_.folders_) {
      out.emplace(folder, "\\HasNoChildren");
      if (!options().lists_parents || delimiter.empty()) continue;
      // With "." as delimiter, "A.B.C" yields the parents "A" and "A.B"; those that are folders
      // themselves keep their own entry.
      for (auto at = folder.find(delimiter); at != std::string::npos; at = folder.find(delimiter, at + 1)) {
        const std::string parent = folder.substr(0, at);
        if (!server_.folders_.count(parent)) out[parent] = "\\Noselect \\HasChildren";
      }
    }
    for (auto& [folder, flags] : out) {
      if (flags != "\\HasNoChildren") continue;
      auto next = out.upper_bound(folder);
      if (next != out.end() && next->first.starts_with(folder + delimiter)) flags = "\\HasChildren";
    }
    return out;
  }

  bool creatable(const std::string& folder) const {
    const AnsweringOptions& o = options();
    // Without a personal prefix every name may be created. With "INBOX." as prefix, "INBOX.Sent"
    // is accepted, while "Sent" and the bare "INBOX." are refused.
    if (o.personal_prefix.empty() || folder == "INBOX") return true;
    if (o.delimiter != "/" && folder.find('/') != std::string::npos) return false;
    return folder.starts_with(o.personal_prefix) && folder.size() > o.personal_prefix.size();
  }

  // False once the connection is over (dropped, closed or failed).
  bool answer(const std::string& tag, const std::string& name, std::string rest) {
    // APPEND reads literals between its arguments and may carry several messages, so it builds its
    // own completions.
    if (name == "APPEND") return append(tag, rest);
    std::string untagged;
    // The completion for success, which the branches below overwrite when they refuse.
    std::string completion = tag + " OK " + name + " completed\r\n";
    if (name == "CAPABILITY") {
      untagged = "* CAPABILITY " + server_.options_.capabilities + "\r\n";
    } else if (name == "LOGIN") {
      // Any name and password will do, but their literals must be taken off the connection or they
      // would be read as commands.
      if (!skip_literals(rest)) return false;
    } else if (name == "NOOP" || name == "ENABLE" || name == "CHECK") {
    } else if (name == "ID") {
      untagged = "* ID NIL\r\n";
    } else if (name == "LOGOUT") {
      untagged = "* BYE Logging out\r\n";
      // The answer still goes out: complete sends it and then returns false because ended_ is set,
      // which ends serve.
      ended_ = true;
    } else if (name == "NAMESPACE" && !options().personal_prefix.empty()) {
      untagged = "* NAMESPACE ((" + quoted(options().personal_prefix) + " " + quoted(options().delimiter) +
                 ")) NIL NIL\r\n";
    } else if (name == "LIST") {
      // The reference name is read and ignored.
      take_argument(rest);
      const std::string pattern = take_argument(rest);
      const std::string delimiter = quoted(options().delimiter);
      // The guard must end with this branch, because complete takes mu_ again through drop_here.
      std::lock_guard lock(server_.mu_);
      // An empty pattern asks only for the hierarchy delimiter. Otherwise the pattern is "*" or
      // one exact folder name.
      if (pattern.empty()) untagged = "* LIST (\\Noselect) " + delimiter + " \"\"\r\n";
      for (const auto& [folder, flags] : listed_folders())
        if (!pattern.empty() && (pattern == "*" || pattern == folder))
          untagged += "* LIST (" + flags + ") " + delimiter + " " + quoted(folder) + "\r\n";
    } else if (name == "CREATE") {
      const std::string folder = take_argument(rest);
      std::lock_guard lock(server_.mu_);
      if (!creatable(folder)) {
        completion = tag + " NO Invalid mailbox name.\r\n";
      } else if (!server_.folders_.emplace(folder, Folder{}).second) {
        completion = tag + " NO [ALREADYEXISTS] Mailbox already exists\r\n";
      }
    } else if (name == "SELECT" || name == "EXAMINE" || name == "STATUS") {
      const std::string folder = take_argument(rest);
      std::lock_guard lock(server_.mu_);
      auto it = server_.folders_.find(folder);
      if (it == server_.folders_.end() && options().lists_parents) {
        completion = tag + " NO Mailbox does not exist, or must be subscribed to.\r\n";
      } else if (it == server_.folders_.end()) {
        completion = tag + " NO [NONEXISTENT] Mailbox doesn't exist\r\n";
      } else if (name == "STATUS") {
        // The same three values are given whatever items the client asked for.
        untagged = "* STATUS " + quoted(folder) + " (MESSAGES " + std::to_string(it->second.uids.size()) +
                   " UIDNEXT " + std::to_string(it->second.uid_next) + " UIDVALIDITY " +
                   std::to_string(it->second.uid_validity) + ")\r\n";
      } else {
        selected_ = folder;
        Folder& f = it->second;
        // Simulates a mailbox whose UIDs have become invalid: UIDs 1 and 2 with 3 as the next
        // become 3 and 4 with 5 as the next, under a UIDVALIDITY one higher.
        if (name == "EXAMINE" && options().renews_at_examine) {
          ++f.uid_validity;
          for (auto& uid : f.uids) uid = f.uid_next++;
        }
        untagged = "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n* " +
                   std::to_string(f.uids.size()) + " EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY " +
                   std::to_string(f.uid_validity) + "] UIDs valid\r\n" + "* OK [UIDNEXT " +
                   std::to_string(f.uid_next) + "] Predicted next UID\r\n";
        if (options().permanent_flags)
          untagged += "* OK [PERMANENTFLAGS (" + *options().permanent_flags + ")] Flags kept\r\n";
        completion = tag + (name == "SELECT" ? " OK [READ-WRITE] " : " OK [READ-ONLY] ") + name + " completed\r\n";
      }
    } else if (name == "UID SEARCH") {
      if (!skip_literals(rest)) return false;
      std::lock_guard lock(server_.mu_);
      untagged = "* SEARCH";
      const std::optional<std::pair<std::string, std::string>> header = header_criterion(rest);
      // A criterion that is absent lets every message through. A message whose own date cannot be
      // read compares below any day, so SINCE does not find it.
      const std::optional<Day> since = since_criterion(rest);
      if (const Folder* f = selected_folder())
        for (std::size_t i = 0; i < f->uids.size(); ++i)
          if ((!header || header_holds(f->messages[i].bytes, header->first, header->second)) &&
              (!since || day_of(f->messages[i].internal_date) >= since))
            untagged += " " + std::to_string(f->uids[i]);
      untagged += "\r\n";
    } else if (name == "FETCH" || name == "UID FETCH") {
      // fetch sends its lines itself, so a drop before the completion has to be decided before it
      // starts. complete is then told not to ask again, which would count the same command twice.
      if (server_.drop_here(DropPlace::BeforeCompletion, name)) return drop_rule();
      if (!fetch(name == "UID FETCH", rest)) return false;
      return complete(name, completion, "", false);
    } else {
      completion = tag + " BAD Unknown command\r\n";
    }
    return complete(name, completion, untagged);
  }

  // Sends the answer of a command carried out, dropping before any of it or
  // after it where the rule says.
  bool complete(const std::string& name, const std::string& completion, const std::string& untagged = "",
                bool may_drop_before = true) {
    // Asked before anything is sent, so the client sees neither data nor completion although the
    // command has been carried out.
    if (may_drop_before && server_.drop_here(DropPlace::BeforeCompletion, name)) return drop_rule();
    if (!put(untagged) || !put(completion)) return false;
    if (server_.drop_here(DropPlace::AfterCompletion, name)) return drop_rule();
    return !ended_;
  }

  bool drop_rule() {
    drop(server_.options_.drop.manner);
    return false;
  }

  // APPEND mailbox [flags] [date] literal, then for a group more messages
  // the same way, to the empty line end.
  bool append(const std::string& tag, std::string rest) {
    const std::string folder = take_argument(rest);
    bool known;
    {
      std::lock_guard lock(server_.mu_);
      known = server_.folders_.count(folder) > 0;
    }
    std::vector<ServedMessage> messages;
    const bool literal_plus = has_capability("LITERAL+");
    const bool groups = has_capability("MULTIAPPEND");
    for (;;) {
      ServedMessage m;
      // Cleared so that an empty date means none was given; the default date is filled in when the
      // message is stored.
      m.internal_date.clear();
      if (!rest.empty() && rest[0] == '(') {
        std::string flags = take_argument(rest);
        flags = flags.substr(1, flags.size() - 2);
        std::string one;
        // Runs one step past the last character so that the final flag is kept too, as no space
        // follows it.
        for (std::size_t i = 0; i <= flags.size(); ++i) {
          if (i == flags.size() || flags[i] == ' ') {
            if (!one.empty()) m.flags.push_back(one);
            one.clear();
          } else {
            one += flags[i];
          }
        }
      }
      if (!rest.empty() && rest[0] == '"') m.internal_date = take_argument(rest);
      auto marker = literal_at_end(rest);
      if (!marker) return put(tag + " BAD Missing literal\r\n") && !ended_;
      if (marker->plus && !literal_plus) return put(tag + " BAD LITERAL+ is not offered\r\n") && !ended_;
      // A plain literal makes the client wait for the go-ahead, so an unknown folder can be
      // refused before any data is sent. With LITERAL+ the data is already under way and must be
      // read first; that refusal comes after the loop.
      if (!marker->plus) {
        if (!known) return complete("APPEND", tag + " NO [TRYCREATE] Mailbox doesn't exist\r\n");
        if (!put("+ Ready for literal data\r\n")) return false;
      }
      // Literals are counted under a key of their own. For one of 11 bytes the server reads 5 and
      // drops.
      if (server_.drop_here(DropPlace::MidLiteral, "literal")) {
        std::string half;
        read_exact(marker->size / 2, half);
        return drop_rule();
      }
      if (!read_exact(marker->size, m.bytes)) return false;
      messages.push_back(std::move(m));
      // What follows the literal decides: an empty line ends the command, anything else begins the
      // next message of the group.
      if (!read_line(rest)) return false;
      record(rest);
      if (rest.empty()) break;
      if (!groups) return put(tag + " BAD MULTIAPPEND is not offered\r\n") && !ended_;
      // With a count of 2 the drop comes once two messages are in and a third is announced.
      // Messages are stored only after the loop, so none of the group is kept.
      if (server_.options_.drop.place == DropPlace::MidGroup && messages.size() == server_.options_.drop.count &&
          server_.drop_here(DropPlace::MidGroup))
        return drop_rule();
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    }
    if (!known) return complete("APPEND", tag + " NO [TRYCREATE] Mailbox doesn't exist\r\n");
    // Checked for the whole group before anything is stored, so one unlisted keyword refuses all
    // its messages.
    for (const ServedMessage& m : messages)
      if (!keeps_flags(m.flags)) return complete("APPEND", tag + " BAD APPEND Unrecognized flag\r\n");
    bool dropped_first = false;
    // A group can take a while to commit. A drop due before the completion happens ahead of that
    // pause, yet the messages are stored afterwards: the client loses the connection without
    // knowing that its group arrived.
    if (options().group_commit.count() > 0 && messages.size() > 1) {
      if (server_.drop_here(DropPlace::BeforeCompletion, "APPEND")) {
        drop_rule();
        dropped_first = true;
      }
      std::this_thread::sleep_for(options().group_commit);
    }
    std::uint32_t first = 0, last = 0, validity = 1;
    {
      std::lock_guard lock(server_.mu_);
      Folder& f = server_.folders_[folder];
      // With 7 as the next UID, three messages get 7 to 9 and the answer says "7:9"; a single one
      // gives just "7".
      first = f.uid_next;
      for (auto& m : messages) {
        if (m.internal_date.empty()) m.internal_date = ServedMessage{}.internal_date;
        f.messages.push_back(std::move(m));
        f.uids.push_back(f.uid_next++);
      }
      last = f.uid_next - 1;
      validity = f.uid_validity;
    }
    if (dropped_first) return false;
    const std::string uids = first == last ? std::to_string(first) : std::to_string(first) + ":" + std::to_string(last);
    return complete("APPEND", tag + " OK [APPENDUID " + std::to_string(validity) + " " + uids + "] Append completed\r\n");
  }

  // Whether every keyword of the flags is one PERMANENTFLAGS lists, or it
  // allows any (\*).
  bool keeps_flags(const std::vector<std::string>& flags) const {
    if (!options().permanent_flags) return true;
    // The spaces around the list and the flag make whole words match, so "$Junk" is not found in
    // "$JunkMail". Flags that begin with a backslash pass without a look at the list.
    std::string kept = " " + upper(*options().permanent_flags) + " ";
    if (kept.find(" \\* ") != std::string::npos) return true;
    return std::all_of(flags.begin(), flags.end(), [&](const std::string& flag) {
      return flag.starts_with("\\") || kept.find(" " + upper(flag) + " ") != std::string::npos;
    });
  }

  // The chosen messages are copied under the lock and sent without it, so a slow client or a
  // trickled body does not hold up other connections.
  bool fetch(bool by_uid, std::string rest) {
    const std::string set = take_argument(rest);
    const std::string items = upper(rest);
    // The character after RFC822 tells the whole message from RFC822.SIZE and RFC822.HEADER, which
    // begin alike.
    const bool want_body = items.find("BODY[]") != std::string::npos || items.find("BODY.PEEK[]") != std::string::npos ||
                           items.find("RFC822)") != std::string::npos || items.find("RFC822 ") != std::string::npos;
    const bool want_header = items.find("RFC822.HEADER") != std::string::npos || items.find("[HEADER]") != std::string::npos;
    struct Chosen {
      std::size_t seq;
      std::uint32_t uid;
      ServedMessage message;
    };
    std::vector<Chosen> chosen;
    {
      std::lock_guard lock(server_.mu_);
      if (const Folder* f = selected_folder()) {
        std::vector<std::uint32_t> seqs;
        for (std::uint32_t i = 1; i <= f->uids.size(); ++i) seqs.push_back(i);
        // UIDs and sequence numbers go through the same set reader. With UIDs 3 and 8, UID 8 is
        // found at index 1 and reported as sequence number 2.
        for (auto n : in_set(set, by_uid ? f->uids : seqs)) {
          const std::size_t at =
              by_uid ? static_cast<std::size_t>(std::find(f->uids.begin(), f->uids.end(), n) - f->uids.begin()) : n - 1;
          chosen.push_back(Chosen{at + 1, f->uids[at], f->messages[at]});
        }
      }
    }
    for (const auto& [seq, uid, m] : chosen) {
      // The message is missing only from fetches that want its body, and the command still
      // completes with OK.
      if (want_body && server_.options_.left_out.count(uid)) continue;
      std::string out = "* " + std::to_string(seq) + " FETCH (UID " + std::to_string(uid);
      if (items.find("FLAGS") != std::string::npos) {
        out += " FLAGS (";
        for (std::size_t i = 0; i < m.flags.size(); ++i) out += (i ? " " : "") + m.flags[i];
        out += ")";
      }
      if (items.find("INTERNALDATE") != std::string::npos) out += " INTERNALDATE " + quoted(m.internal_date);
      if (items.find("RFC822.SIZE") != std::string::npos) out += " RFC822.SIZE " + std::to_string(m.bytes.size());
      if (items.find("HEADER.FIELDS (MESSAGE-ID)") != std::string::npos) {
        // The one field, with the blank line that ends a header section.
        std::string field;
        const std::string header = header_of(m.bytes);
        // `up` is one character longer at the front, so the place of the line feed found in it is
        // the place of the field's first letter in `header`.
        const std::string up = "\n" + upper(header);
        if (const auto at = up.find("\nMESSAGE-ID:"); at != std::string::npos) {
          const auto end = header.find("\r\n", at);
          // The 2 takes in the field's own line end. Without the field, what is sent is just the
          // blank line, 2 bytes.
          field = header.substr(at, end == std::string::npos ? std::string::npos : end - at + 2);
        }
        field += "\r\n";
        out += " BODY[HEADER.FIELDS (MESSAGE-ID)] {" + std::to_string(field.size()) + "}\r\n" + field;
      }
      if (want_header) {
        const std::string h = header_of(m.bytes);
        // The answer uses the name the client asked by; RFC822.HEADER wins if both were asked for.
        out += std::string(items.find("RFC822.HEADER") != std::string::npos ? " RFC822.HEADER" : " BODY[HEADER]") +
               " {" + std::to_string(h.size()) + "}\r\n" + h;
      }
      if (items.find("BODYSTRUCTURE") != std::string::npos) {
        // Every message is described as one plain text part, with its real size and number of line
        // feeds.
        const auto lines = std::count(m.bytes.begin(), m.bytes.end(), '\n');
        out += " BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" " +
               std::to_string(m.bytes.size()) + " " + std::to_string(lines) + " NIL NIL NIL NIL)";
      }
      // A bodiless message is still answered with its other items; just BODY[] is missing.
      if (want_body && !server_.options_.bodiless.count(uid)) {
        out += " BODY[] {" + std::to_string(m.bytes.size()) + "}\r\n";
        // The full size has been announced by now, so the client is left waiting for the second
        // half. Bodies are counted under their own key, not by command.
        if (server_.drop_here(DropPlace::MidFetch, "body")) {
          out += m.bytes.substr(0, m.bytes.size() / 2);
          if (!put(out)) return false;
          if (server_.options_.drop.manner == DropManner::Trickle) {
            trickle(m.bytes.substr(m.bytes.size() / 2) + ")\r\n");
            return false;
          }
          return drop_rule();
        }
        out += m.bytes;
      }
      if (!put(out + ")\r\n")) return false;
    }
    return true;
  }

  void trickle(const std::string& bytes) {
    ended_ = true;
    for (char c : bytes) {
      // The pause is slept in slices of 10 ms so that a stopping server is noticed soon: a pause
      // of 30 ms makes three slices before each byte.
      for (auto waited = std::chrono::milliseconds(0); waited < server_.options_.drop.trickle_pause;
           waited += std::chrono::milliseconds(10)) {
        if (server_.stopping_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!put(std::string(1, c))) return;
    }
  }

  // Reads the literals at the ends of a command's lines and the lines after
  // them, without looking at them (a search value, a login name).
  bool skip_literals(std::string& rest) {
    // read_line overwrites `rest`, so after a literal it holds only the text behind it, and the
    // loop goes on while that ends in a further literal.
    while (auto m = literal_at_end(rest)) {
      if (!m->plus && !put("+ Ready for literal data\r\n")) return false;
      std::string ignored;
      if (!read_exact(m->size, ignored) || !read_line(rest)) return false;
      record(rest);
    }
    return true;
  }
  // The selection is kept by name and looked up at each use. The pointer is good only while the
  // caller holds mu_.
  const Folder* selected_folder() const {
    if (!selected_) return nullptr;
    auto it = server_.folders_.find(*selected_);
    return it == server_.folders_.end() ? nullptr : &it->second;
  }

  bool has_capability(const std::string& word) const {
    const std::string caps = " " + server_.options_.capabilities + " ";
    return caps.find(" " + word + " ") != std::string::npos;
  }

  // Takes mu_, so it must not be called with the lock held.
  void record(const std::string& line) {
    std::lock_guard lock(server_.mu_);
    server_.commands_.push_back(line);
  }

  bool put(const std::string& bytes) {
    std::string_view left = bytes;
    while (!left.empty()) {
      // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has
      // gone into an error instead of a signal that would end the test process.
      ssize_t n = ::send(fd_, left.data(), left.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads more from the client, waking up regularly to see whether to stop.
  bool fill() {
    pollfd p{fd_, POLLIN, 0};
    while (!server_.stopping_) {
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[16384];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Zero means the client closed its side; like an error, it ends the connection.
      if (n <= 0) return false;
      in_.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }

  // Whether a whole line has arrived or arrives within `wait`.
  bool line_within(std::chrono::milliseconds wait) {
    // A fixed deadline, so bytes that arrive without completing a line do not extend the wait.
    // They stay in in_ for the next read.
    const auto until = std::chrono::steady_clock::now() + wait;
    while (in_.find("\r\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || server_.stopping_) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[16384];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  bool read_line(std::string& line) {
    std::size_t pos;
    while ((pos = in_.find("\r\n")) == std::string::npos)
      if (!fill()) return false;
    line = in_.substr(0, pos);
    // Bytes after the line end stay for the next read, which lets clients send several commands at
    // once.
    in_.erase(0, pos + 2);
    return true;
  }

  bool read_exact(std::size_t n, std::string& out) {
    while (in_.size() < n)
      if (!fill()) return false;
    out = in_.substr(0, n);
    in_.erase(0, n);
    return true;
  }

  AnsweringImapServer& server_;
  int fd_;
  // Bytes received but not yet used; lines and literals are both cut from its front.
  std::string in_;
  std::optional<std::string> selected_;
  bool ended_ = false;
};

AnsweringImapServer::AnsweringImapServer(AnsweringOptions options) : options_(std::move(options)) {
  // Only fetch carries out a trickle, so a rule for another place is refused at once.
  if (options_.drop.manner == DropManner::Trickle && options_.drop.place != DropPlace::MidFetch)
    throw std::invalid_argument("a trickle is a FETCH answer's");
  // INBOX exists even if the options do not name it; one they do name keeps its messages.
  options_.folders.try_emplace("INBOX");
  for (auto& [name, messages] : options_.folders) {
    Folder& f = folders_[name];
    for (auto& m : messages) {
      f.messages.push_back(m);
      f.uids.push_back(f.uid_next++);
    }
  }
  const LoopbackListener listener = listen_on_loopback("answering server");
  listen_fd_ = listener.fd;
  port_ = listener.port;
  // Started last: the folders are filled and the port is known before the first client can be
  // served.
  acceptor_ = std::thread([this] { accept_loop(); });
}

AnsweringImapServer::~AnsweringImapServer() {
  stopping_ = true;
  // Joined first, so that no connection is added while the descriptors and threads below are gone
  // through.
  acceptor_.join();
  {
    // Wakes a send blocked on a client that stopped reading.
    std::lock_guard lock(mu_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without mu_, which every connection thread takes once more before it ends.
  for (auto& t : threads_) t.join();
  ::close(listen_fd_);
}

void AnsweringImapServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The wait is limited to 50 ms so that the loop sees stopping_ even when no client comes.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Without Nagle's delay small writes go out at once, such as the single bytes of a trickle.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++connections_;
    std::lock_guard lock(mu_);
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] {
      try {
        AnsweringConnection(*this, fd).serve();
      } catch (const std::exception&) {
        // A command it cannot read (a sequence set out of range): the connection ends.
      }
      std::lock_guard lock(mu_);
      // Removed from the list and closed under one lock, so the destructor cannot shut down a
      // number the system has since given to another file.
      open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
      ::close(fd);
    });
  }
}

// Allows one drop in the server's lifetime, over all its connections together. With a count of 2
// the first matching call raises the counter to 1 and returns false, and the second reaches 2 and
// drops.
bool AnsweringImapServer::drop_here(DropPlace place, const std::string& command) {
  std::lock_guard lock(mu_);
  const DropRule& rule = options_.drop;
  if (dropped_ || rule.place != place) return false;
  // Only the completion places look at the rule's command; the other places pass fixed keys or
  // none.
  if ((place == DropPlace::AfterCompletion || place == DropPlace::BeforeCompletion) && command != rule.command)
    return false;
  // A group's messages are counted by the connection, within the group.
  if (place != DropPlace::MidGroup && ++counts_[command] < rule.count) return false;
  dropped_ = true;
  return true;
}

// Options for a server with dotted folder names that keeps all folders below INBOX, lists bare
// parents and takes groups of messages in one APPEND.
AnsweringOptions courier_layout(std::map<std::string, std::vector<ServedMessage>> folders) {
  AnsweringOptions o;
  o.capabilities = "IMAP4rev1 LITERAL+ MULTIAPPEND NAMESPACE";
  o.folders = std::move(folders);
  o.delimiter = ".";
  o.personal_prefix = "INBOX.";
  o.lists_parents = true;
  return o;
}

std::vector<ServedMessage> AnsweringImapServer::folder(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = folders_.find(name);
  // Returns a copy made under the lock; an unknown folder looks the same as an empty one.
  return it == folders_.end() ? std::vector<ServedMessage>{} : it->second.messages;
}

// The lines of all connections in the order they were recorded, including those that follow a
// literal but not the literals' own bytes.
std::vector<std::string> AnsweringImapServer::commands() const {
  std::lock_guard lock(mu_);
  return commands_;
}

}  // namespace corvane::testing
