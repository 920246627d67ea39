#pragma once
// Our IMAP client over a buffered stream: tagged commands, the response
// parser, literals (LITERAL+ where the server offers it), and the sign-in
// exchanges. Before sign-in it is the connection; after it, the session.
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imap/fetch_routing.h"
#include "platform/imap/quoting.h"
#include "platform/imap/response.h"
#include "platform/imap/response_parser.h"
#include "platform/imap/session.h"
#include "platform/net/buffered_stream.h"
#include "platform/net/rate_floor.h"

namespace corvane::imap {

// The responses of one command: what came before its completion, and the completion.
struct CommandAnswer {
  std::vector<Response> untagged;
  Response completion;
};

// Bounds on one command, on top of the stream's inactivity time-out, so a
// server that keeps sending untagged lines, or trickles, can neither fill
// memory nor hold the command open for ever. A command that breaks one loses
// the connection (ConnectionLoss::TimedOut or Abandoned).
struct CommandLimits {
  // Bytes of the untagged answers one command collects, message literals not
  // counted; each answer counts at least kAnswerOverhead.
  std::size_t max_collected_bytes = 64u << 20;
  static constexpr std::size_t kAnswerOverhead = 64;
  // Time from sending a command to its completion.
  std::chrono::milliseconds max_duration = std::chrono::minutes(30);
  // The least a server must send of a command's answer (all its lines,
  // with their literals, up to its completion) in every window, counting
  // only the time while a line has begun to arrive: a byte now and then
  // keeps each read within its bound, but not the answer within this one.
  net::RateFloor answer_floor;
};

class ImapClient : public ImapSession {
 public:
  explicit ImapClient(std::unique_ptr<net::BufferedStream> stream, ParserLimits limits = {},
                      CommandLimits command_limits = {});
  ~ImapClient() override;

  // LOGIN user pass, both quoted. Untagged lines (the greeting among them)
  // are passed over.
  Status login(std::string_view user, std::string_view password);
  // AUTHENTICATE XOAUTH2 without an initial response on the command line.
  // The first continuation is answered with the Base64 initial response; a
  // second one (the server's error report) with an empty line, which ends
  // the exchange.
  Status authenticate_xoauth2(std::string_view user, std::string_view access_token);

  Result<std::vector<ListEntry>> list(std::string_view reference, std::string_view pattern) override;
  Result<MailboxStatus> status(std::string_view mailbox, std::string_view items) override;
  Status noop() override;
  Result<MailboxInfo> select(std::string_view mailbox) override;
  Result<MailboxInfo> examine(std::string_view mailbox) override;
  Result<std::vector<std::uint32_t>> uid_search(const SearchCriteria& criteria) override;
  Result<std::vector<FetchRecord>> fetch(std::string_view set, std::string_view items) override;
  Result<std::vector<FetchRecord>> uid_fetch(std::string_view set, std::string_view items) override;
  // The records go to the sink as the parser completes each one; the time
  // the sink takes does not count toward the command's time bound.
  Status uid_fetch_each(std::string_view set, std::string_view items, const FetchRecordSink& sink) override;
  // Keeps two commands in flight: the next set's command goes out while the
  // answer to the one before is read, so the server never waits for us.
  Status uid_fetch_each_of(const std::vector<std::string>& sets, std::string_view items,
                           const FetchRecordSink& sink) override;
  Status uid_fetch_each_within(const std::vector<WeighedSet>& sets, std::string_view items,
                               std::uint64_t bytes_in_flight, const FetchRecordSink& sink,
                               const AfterLastSent& after_last_sent) override;
  static constexpr std::size_t kMostFetchesInFlight = 64;
  // A command of fetch_sets that names more UIDs hands its records on as they come.
  static constexpr std::size_t kMostOrdered = 100000;
  Status create(std::string_view mailbox) override;
  Result<std::string> send_create(std::string_view mailbox) override;
  // The untagged answers of a kept SELECT or EXAMINE are those that come
  // before its completion, after the completions of the commands sent
  // before it.
  Result<std::string> send_select_kept(std::string_view mailbox) override;
  Result<std::string> send_examine_kept(std::string_view mailbox) override;
  Result<MailboxInfo> await_opened(const std::string& tag) override;
  Status append(std::string_view mailbox, std::string_view message, const std::vector<std::string>& flags,
                const std::optional<std::string>& internal_date) override;
  Result<LogoutOutcome> logout() override;
  // Asks only a server that lists NAMESPACE among its capabilities. A
  // namespace written in a form the client cannot read is passed over.
  Result<std::optional<Namespaces>> namespaces() override;
  Result<std::string> send_namespaces() override;
  Result<std::optional<Namespaces>> await_namespaces(const std::string& tag) override;

  // Pipelined APPEND: with LITERAL+; without it the command runs whole.
  // Completions of pipelined commands that arrive while another command
  // runs are kept for it.
  Result<std::string> send_append(std::string_view mailbox, std::string_view message,
                                  const std::vector<std::string>& flags,
                                  const std::optional<std::string>& internal_date) override;
  Status await_completion(const std::string& tag) override;

  // A message of a group waits for the go-ahead where LITERAL+ is not
  // offered.
  Result<std::string> begin_append_group(std::string_view mailbox) override;
  Result<bool> add_to_append_group(std::string_view message, const std::vector<std::string>& flags,
                                   const std::optional<std::string>& internal_date) override;
  Status end_append_group() override;

  Result<bool> supports(std::string_view name) override;
  bool has_capability(std::string_view name) const override;
  std::optional<std::string> capability_value(std::string_view name) const override;
  bool connected() const override { return !broken_; }
  // True once the server answered ENABLE with UTF8=ACCEPT: mailbox names
  // typed by the user may then go out as UTF-8.
  bool utf8_accepted() const { return utf8_accepted_; }
  // Drops the connection without LOGOUT (flushing what is queued).
  void close();
  void interrupt() override;

  // Several UID FETCH may be in flight. next_fetched reads on to the next
  // FETCH response or to the completion of `tag`; other untagged answers
  // are passed over, completions of other pipelined commands kept for them.
  Result<std::string> send_uid_fetch(std::string_view set, std::string_view items) override;
  Result<Fetched> next_fetched(const std::string& tag) override;

  // Commands in flight with their answers kept: send_command sends one and
  // answers its tag at once; await_answer(tag) reads on to its completion,
  // in any order of tags. A server answers pipelined commands in the order
  // sent, so the untagged answers that arrive before a command's
  // completion, after the completions of those sent before it, are its own
  // (each command's bounded as run's are); any other read keeps them for it.
  Result<std::string> send_command(const std::vector<Piece>& pieces);
  Result<CommandAnswer> await_answer(const std::string& tag);
  // EXAMINE and UID SEARCH of every folder, up to kSurveyInFlight commands
  // in flight.
  std::vector<FolderSearchOutcome> examine_and_search(const std::vector<FolderSearch>& folders) override;
  static constexpr std::size_t kSurveyInFlight = 64;

  // A piece of a command line: text as it stands, or a literal.
  using Piece = imap::Piece;
  // Sends one tagged command made of the pieces and reads to its completion.
  // Fails on a lost connection; a NO or BAD completion is in the answer.
  Result<CommandAnswer> run(const std::vector<Piece>& pieces);
  // The completion as a status: "No Response: ", "Bad Response: " or "Bye Response: " and its text.
  static Status completion_status(const Response& completion);

 private:
  static constexpr std::size_t kLiteralMinusMost = 4096;
  // Whether a literal of `size` bytes goes without waiting for "+".
  bool non_synchronizing(std::size_t size) const;
  Result<Response> read_response();
  // A literal with this much still to come is read straight into place.
  static constexpr std::size_t kDirectLiteralBytes = 64u << 10;
  // UID FETCH of each set, up to `most_commands` in flight whose bytes stay
  // within `most_bytes` (one at least).
  Status fetch_sets(const std::vector<WeighedSet>& sets, std::string_view items, std::size_t most_commands,
                    std::uint64_t most_bytes, bool name_left_out, const FetchRecordSink& sink,
                    const AfterLastSent& after_last_sent = nullptr);
  // Starts the clock of a command: read_response fails once it has run out.
  void start_command();
  // Ends the connection for good: every later command fails with `cause`,
  // of the account's kind and with how the connection was lost (Abandoned
  // when the cause does not say).
  Error lost_connection(Error cause);
  Error lost_connection(std::string cause);
  Error lost_on_write(Error cause);
  Result<Response> answer_after_loss();
  void note_capabilities(const Response& r);
  Result<MailboxInfo> open_mailbox(std::string_view command, std::string_view mailbox);
  // Keeps an answer read while waiting for something else: a completion
  // for the command it ends, a FETCH answer for the pipelined UID FETCH
  // that asked for its UID, any other untagged answer for the oldest
  // command of send_command that is not complete yet (a SEARCH answer for
  // the oldest such search). False when no command wants it.
  Result<bool> keep_for_later(Response& r);
  // The pipelined UID FETCH still open that asked for the UID of a FETCH
  // answer, the one whose items the answer fits best where several did.
  struct OpenFetch;
  OpenFetch* owner_of(const Response& fetch);
  OpenFetch* open_fetch(const std::string& tag);
  // Hands the records of one command of fetch_sets to the sink in the
  // order of the UIDs it asked for, whatever order they arrive in; the
  // UIDs its completion left without a body are asked for once more first.
  // With `name_left_out`, a UID the answer left out reaches the sink as a
  // record of its UID alone, in its place. Without `may_ask_again` (the
  // commands sent behind it may have opened another folder) nothing is
  // asked once more.
  Status hand_on_in_order(const std::string& tag, const std::vector<std::uint32_t>& asked, std::string_view items,
                          bool name_left_out, bool may_ask_again, const FetchRecordSink& sink);
  // Sends a command whose completion await_completion reads.
  Result<std::string> send_awaited(const std::vector<Piece>& pieces);
  Result<std::string> send_on_mailbox(std::string_view command, std::string_view mailbox);
  // SELECT or EXAMINE sent without waiting; its answers stay in the connection.
  Result<std::string> send_kept(std::string_view command, std::string_view mailbox);
  Result<std::vector<FetchRecord>> fetch_command(std::string_view command, std::string_view set,
                                                 std::string_view items);
  Result<CommandAnswer> run_ok(const std::vector<Piece>& pieces);
  // "APPEND", the mailbox argument, the message's flags and date-time, a space.
  Result<std::vector<Piece>> append_head(std::string_view mailbox, const std::vector<std::string>& flags,
                                         const std::optional<std::string>& internal_date);
  // Writes the pieces of an open command, literals through write_literal.
  // False when the command's completion came instead (it is kept).
  Result<bool> write_pieces(const std::string& tag, const std::vector<Piece>& pieces);
  // The flag list and date-time of one message of an APPEND, with a space before each.
  Result<std::string> message_arguments(const std::vector<std::string>& flags,
                                        const std::optional<std::string>& internal_date);
  // Writes a literal marker and the literal: with LITERAL+ at once, else
  // after the server's go-ahead. False when the command's completion came
  // instead (it is kept for await_completion).
  Result<bool> write_literal(const std::string& tag, std::string_view literal);
  // Reads until a continuation (true) or the completion of `tag` (false,
  // kept); completions of other pipelined commands are kept too.
  Result<bool> await_continuation(const std::string& tag);
  // Every write and flush goes through these, which fail with the lost
  // connection's error once there is one.
  Status write_out(std::string_view bytes);
  Status flush_out();

  std::unique_ptr<net::BufferedStream> stream_;
  ResponseParser parser_;
  CommandLimits command_limits_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  // The pace of the answer coming in, from the last completion on, and the
  // moment up to which its time is accounted for.
  net::Pace answer_pace_;
  std::chrono::steady_clock::time_point paced_to_;
  unsigned counter_ = 0;
  std::optional<std::string> bye_text_;
  std::optional<Error> broken_;  // the error that ended the connection
  bool answers_after_loss_ = false;  // the parser holds answers read after a failed write
  bool capabilities_known_ = false;
  bool utf8_accepted_ = false;
  std::set<std::string> capabilities_;
  std::set<std::string> pipelined_;                 // tags sent, completion not yet read
  std::map<std::string, Response> completions_;     // completions read, not yet awaited
  std::optional<std::string> open_group_;           // tag of an APPEND group still being written
  std::string clocked_fetch_;                       // the pipelined UID FETCH whose clock runs
  struct Answering {
    std::string tag;
    CommandAnswer answer;
    std::size_t collected = 0;  // bytes of its untagged answers, as run counts them
    bool complete = false;
    bool search = false;        // a SEARCH or UID SEARCH
  };
  // A pipelined UID FETCH whose answer is still to be read: the UIDs it
  // asked for, the kinds of item, and the FETCH answers of it read while
  // another command's answer was read, in the order they came.
  struct OpenFetch {
    std::string tag;
    UidRanges uids;
    unsigned kinds = 0;
    std::deque<Response> early;
  };
  std::deque<OpenFetch> open_fetches_;              // in the order sent
  std::deque<Answering> answering_;                 // commands of send_command not yet awaited, in order sent
  std::mutex stream_mutex_;                         // closing the stream against interrupt()
};

// The namespaces of an untagged NAMESPACE response; nothing when it is none.
std::optional<Namespaces> parse_namespaces(const Response& r);

// Parses the items of one untagged FETCH response.
Result<FetchRecord> parse_fetch_record(const Response& r);
// The same, moving the texts out of the response (no copy of a body).
Result<FetchRecord> parse_fetch_record(Response&& r);

}  // namespace corvane::imap
