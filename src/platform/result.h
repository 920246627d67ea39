#pragma once
// A value or the error of the step that failed. Errors travel as values that
// carry the exact user-facing text, built once where the failure is known,
// and what callers need to decide what to do next: what the failure was
// about, how a connection was lost, and the IMAP response code, HTTP status
// or exit status behind it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace corvane {

// What a failure was about.
enum class ErrorKind : std::uint8_t {
  Unspecified,  // not told
  Message,      // this message: unreadable, or refused by the server
  Folder,       // this folder: missing, cannot be opened or made
  Account,      // this account or its connection: sign-in, quota, TLS, a server not reached or lost
  Transient,    // the server asks to try later (busy, 408, 429, 5xx) or a request timed out
  Output,       // where the results go: no space, a quota, a read-only file system, an I/O error
};

// How a connection ended, for a failure that ended one. A server's refusal
// (NO, BAD) leaves the connection as it was and is None; so is a connection
// that was never made.
enum class ConnectionLoss : std::uint8_t {
  None,         // the connection was not lost
  EndOfStream,  // the peer closed it
  Reset,        // it was reset (ECONNRESET, EPIPE, ECONNABORTED)
  TimedOut,     // a read or write bound ran out, or the peer moved too few bytes for too long
  Bye,          // the server said BYE
  Failed,       // another socket or TLS error
  Abandoned,    // the client gave it up: an answer it cannot read, or one that broke a bound
  Throttled,    // the server refused for now (busy, a rate or connection limit): the connection is
                // left and opened again after a pause, as after a drop
};

struct Error {
  std::string text;  // the user-facing text, shown exactly as it stands
  ErrorKind kind = ErrorKind::Unspecified;
  ConnectionLoss loss = ConnectionLoss::None;
  std::string imap_code;           // the IMAP response code's name ("OVERQUOTA", "TRYCREATE"); empty when none
  int http_status = 0;             // the HTTP status of a provider's answer; 0 when none
  std::optional<int> exit_status;  // the exit status of a child program
  bool shown = false;              // the user has been shown this text already, as it happened

  Error with_kind(ErrorKind k) && {
    kind = k;
    return std::move(*this);
  }
  Error with_loss(ConnectionLoss l) && {
    loss = l;
    return std::move(*this);
  }
  // True when the failure ended the connection, rather than a refusal over a
  // connection that still stands.
  bool connection_lost() const { return loss != ConnectionLoss::None; }
  // The same failure, its text led by the words of the step that met it.
  Error prefixed(std::string_view prefix) const {
    Error e = *this;
    e.text.insert(0, prefix);
    return e;
  }
  // Of kind k, unless it already says what it was about.
  Error otherwise(ErrorKind k) && {
    if (kind == ErrorKind::Unspecified) kind = k;
    return std::move(*this);
  }
};

inline Error make_error(std::string text) {
  Error e;
  e.text = std::move(text);
  return e;
}
inline Error make_error(std::string text, ErrorKind kind) { return make_error(std::move(text)).with_kind(kind); }

template <typename T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The user-facing text of the error.
  const std::string& error() const { return std::get<1>(v_).text; }
  // The whole error, to pass on with its kind and codes.
  const Error& failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// A step that yields no value: success, or the error text.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_->text; }
  const Error& failure() const { return *error_; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace corvane
