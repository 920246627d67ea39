#pragma once
// Our IMAP client over a buffered stream: tagged commands, the response
// parser, literals (LITERAL+ where the server offers it), and the sign-in
// exchanges. Before sign-in it is the connection; after it, the session.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imap/response.h"
#include "platform/imap/response_parser.h"
#include "platform/imap/session.h"
#include "platform/net/buffered_stream.h"

namespace corvane::imap {

// The responses of one command: what came before its completion, and the completion.
struct CommandAnswer {
  std::vector<Response> untagged;
  Response completion;
};

class ImapClient : public ImapSession {
 public:
  explicit ImapClient(std::unique_ptr<net::BufferedStream> stream, ParserLimits limits = {});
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
  Result<MailboxInfo> select(std::string_view mailbox) override;
  Result<MailboxInfo> examine(std::string_view mailbox) override;
  Result<std::vector<std::uint32_t>> uid_search(std::string_view criteria) override;
  Result<std::vector<FetchRecord>> fetch(std::string_view set, std::string_view items) override;
  Result<std::vector<FetchRecord>> uid_fetch(std::string_view set, std::string_view items) override;
  Status create(std::string_view mailbox) override;
  Status append(std::string_view mailbox, std::string_view message, const std::vector<std::string>& flags,
                const std::optional<std::string>& internal_date) override;
  Result<LogoutOutcome> logout() override;

  // Pipelined APPEND: sends the command (with LITERAL+; without it the
  // command runs whole) and answers its tag without waiting for the
  // completion, which await_completion(tag) reads later. Completions of such
  // commands that arrive while another command runs are kept for it.
  Result<std::string> send_append(std::string_view mailbox, std::string_view message,
                                  const std::vector<std::string>& flags,
                                  const std::optional<std::string>& internal_date);
  Status await_completion(const std::string& tag);

  bool has_capability(std::string_view name) const;
  // Drops the connection without LOGOUT (flushing what is queued).
  void close();

  // A piece of a command line: text as it stands, or a literal.
  struct Piece {
    std::string text;
    bool literal = false;
  };
  // Sends one tagged command made of the pieces and reads to its completion.
  // Fails on a lost connection; a NO or BAD completion is in the answer.
  Result<CommandAnswer> run(const std::vector<Piece>& pieces);
  // The completion as a status: "No Response: ", "Bad Response: " or "Bye Response: " and its text.
  static Status completion_status(const Response& completion);

 private:
  Result<Response> read_response();
  Error lost_connection(const std::string& cause);
  void note_capabilities(const Response& r);
  Result<MailboxInfo> open_mailbox(std::string_view command, std::string_view mailbox);
  Result<std::vector<FetchRecord>> fetch_command(std::string_view command, std::string_view set,
                                                 std::string_view items);
  Result<CommandAnswer> run_ok(const std::vector<Piece>& pieces);
  Result<std::string> append_line(std::string_view mailbox, const std::vector<std::string>& flags,
                                  const std::optional<std::string>& internal_date);

  std::unique_ptr<net::BufferedStream> stream_;
  ResponseParser parser_;
  unsigned counter_ = 0;
  std::optional<std::string> bye_text_;
  std::optional<std::string> broken_;  // the error that ended the connection
  bool capabilities_known_ = false;
  std::set<std::string> capabilities_;
  std::set<std::string> pipelined_;                 // tags sent, completion not yet read
  std::map<std::string, Response> completions_;     // completions read, not yet awaited
};

// Parses the items of one untagged FETCH response.
Result<FetchRecord> parse_fetch_record(const Response& r);

}  // namespace corvane::imap
