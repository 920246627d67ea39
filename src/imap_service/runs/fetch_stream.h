#pragma once
// The messages of one folder fetched ahead, in order, on a helper thread:
// several UID FETCH commands are in flight on the source connection while
// the loop appends the messages before. What is in flight and what has
// arrived and is not yet taken stay within a count and a number of bytes
// (the sizes asked ahead with RFC822.SIZE, UID ranges at a time); a message
// larger than the bound comes alone, so the bytes held never pass the bound
// by more than one message. While a stream runs, the helper thread alone uses the session.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "imap_service/runs/message_source.h"
#include "imap_service/runs/uid_sizes.h"
#include "platform/imap/session.h"

namespace corvane::runs {

// What one stream may have asked for and not handed on. Small messages go
// many to a UID FETCH and many commands are in flight, so a long round trip
// stays full; the bytes bound the memory, whatever the count.
struct FetchBounds {
  std::size_t batch_count = 200;               // messages in one UID FETCH
  std::uint64_t batch_bytes = 2u << 20;        // bytes in one UID FETCH
  std::size_t commands = 16;                   // UID FETCH commands in flight
  std::size_t window_count = 1000;             // messages in flight and arrived, not yet taken
  std::uint64_t window_bytes = 8u << 20;       // their bytes
  std::size_t sizes_ahead = 2000;              // UIDs of one RFC822.SIZE command (sent as ranges)

  // Whether a message of `size` bytes joins a UID FETCH that holds `count`
  // messages of `bytes` so far: up to batch_count messages and batch_bytes,
  // a larger message alone.
  bool joins_batch(std::size_t count, std::uint64_t bytes, std::uint64_t size) const {
    return count == 0 || (count < batch_count && bytes + size <= batch_bytes);
  }
};

class FetchStream {
 public:
  // `uids` in ascending order, fetched with `items`. `sizes` holds the
  // RFC822.SIZE of messages known so far; the stream adds to it and uses it
  // alone until it is finished or aborted. `sent`, when given, is called on
  // the caller's thread once the first commands are out and before any of
  // their answers is read: it reads the answer of a command sent before
  // them (the folder's EXAMINE), so both share one round trip. Its failure
  // ends the stream: nothing more is sent, what is in flight is read and
  // passed over, and opening_failure() answers it. `after_last`, when
  // given, is as after_last_sent().
  FetchStream(imap::ImapSession& session, std::vector<std::uint32_t> uids,
              UidSizes& sizes, std::string items, FetchBounds bounds = {},
              const std::function<Status()>& sent = nullptr, imap::AfterLastSent after_last = nullptr);
  // A stream whose first commands go out now and whose answers wait in the
  // connection until begin(): a folder's opening sent before the caller is
  // ready for it. Until then nothing else may use the session, and `sizes`
  // is only read.
  struct SentAhead {};
  FetchStream(SentAhead, imap::ImapSession& session, std::vector<std::uint32_t> uids,
              UidSizes& sizes, std::string items, FetchBounds bounds = {},
              imap::AfterLastSent after_last = nullptr);
  // Starts reading a stream made SentAhead, `sent` first (as above).
  void begin(const std::function<Status()>& sent = nullptr);
  // As begin(), with `sent` run first on the helper thread, so the caller
  // does not wait for its answer: the stream reads on while the caller
  // works elsewhere. opening_failure() then waits until `sent` has run.
  void begin_reading(std::function<Status()> sent);
  ~FetchStream();
  FetchStream(const FetchStream&) = delete;
  FetchStream& operator=(const FetchStream&) = delete;

  // Called once, on the thread that then uses the session, as soon as the
  // stream's last UID FETCH has gone out (at once, on the caller's thread,
  // when the stream's work has ended with it out): commands it sends go
  // behind that one, their answers left in the connection. Not called for
  // a stream that stops before its last command goes out.
  void after_last_sent(imap::AfterLastSent hook);
  // Sends nothing more, reads what is in flight and drops it, for a stream
  // made SentAhead whether or not it has begun (`sent` is then run first).
  void discard(const std::function<Status()>& sent);

  // The failure of `sent`, when it failed.
  std::optional<Error> opening_failure();
  // The UIDs of the stream, as given, and its FETCH items.
  const std::vector<std::uint32_t>& uids() const { return uids_; }
  const std::string& items() const { return items_; }
  // Whether `uid` is one of the stream's messages not yet taken.
  bool covers(std::uint32_t uid) const;
  // Waits for the message: its bytes, flags and date, or nothing when the
  // answer held no body for it. Fails when its UID FETCH failed (it is then
  // to be fetched again on its own). Messages before it that were not taken
  // are dropped.
  Result<std::optional<SourceMessage>> take(std::uint32_t uid);
  // The message taken last counts as held no more (see MessageSource::
  // release_taken).
  void release_taken();
  // Sends nothing more, waits for what is in flight and answers what
  // arrived and was not taken.
  std::map<std::uint32_t, std::optional<SourceMessage>> finish();
  // Sends nothing more and shuts the connection at once, so the caller does
  // not wait for what is in flight; the session is lost afterwards.
  void abort();

 private:
  enum class State : std::uint8_t { Waiting, Sent, Arrived, Failed };
  struct Command {
    std::string tag;
    bool sizes = false;  // RFC822.SIZE, else the bodies
    std::vector<std::uint32_t> uids;
    std::uint64_t bytes = 0;
    bool malformed = false;  // a FETCH response of it could not be parsed
    bool unsized = false;    // sent before the size of its message was known
    bool again = false;      // asks once more for what an answer left without a body
  };

  // The first commands, on the caller's thread, nothing read yet: the sizes
  // of the first messages where they are not known and the first message
  // alone (its size is counted once the sizes are in), else as many UID
  // FETCH as the bounds allow, so the server is busy from the start.
  Status start();
  void run();
  // The next batch by a command's own bounds, from the first UID not yet
  // asked for; empty while the size of that one is not known.
  struct Plan {
    std::size_t count = 0;
    std::uint64_t bytes = 0;
  };
  Plan plan_batch() const;
  // Whether the batch fits the window beside what is in flight and held
  // (with the lock held).
  bool fits(const Plan& plan) const;
  // Wakes the helper thread where it waits for room that is now there
  // (with the lock held).
  void made_room();
  Status send_more();
  // Calls the hook once the last command is out (not while stopping).
  void tell_last_sent();
  Status send_sizes();
  Status read_answer();
  void file_record(imap::FetchRecord record);
  // Ends a command; what its answer left without a body is asked for once
  // more before it counts as sent without one.
  void complete(const Command& command, const Status& outcome);
  bool stopping_now() const;
  // Counts the commands sent before their sizes were known, now that they are.
  void weigh_unsized();
  // Marks every message not yet arrived as failed; the thread's work ends.
  void give_up();
  // The place of `uid` in uids_.
  std::optional<std::size_t> place_of(std::uint32_t uid) const;
  // Drops the messages that arrived for places [from, to) (with the lock held).
  void drop(std::size_t from, std::size_t to);

  imap::ImapSession& session_;
  const std::vector<std::uint32_t> uids_;
  UidSizes& sizes_;
  const std::string items_;
  const FetchBounds bounds_;
  Status started_;  // the first commands' sending
  std::optional<Error> opening_failure_;  // with the lock held once the thread runs

  // The helper thread's own.
  std::deque<Command> commands_;  // in flight, oldest first
  std::size_t next_ = 0;          // the first UID not yet asked for
  bool sizes_in_flight_ = false;
  std::size_t sized_until_ = 0;  // the sizes of the UIDs before it have been asked
  std::size_t sizes_asked_from_ = 0;  // the first UID of the sizes in flight

  mutable std::mutex mutex_;
  std::uint64_t in_flight_bytes_ = 0;  // of the message fetches in flight
  std::size_t in_flight_count_ = 0;
  std::condition_variable arrival_;  // a command answered, or the thread's work ended
  std::condition_variable room_;     // room in the window, or a stop
  bool room_waiting_ = false;        // the helper thread waits for room for room_plan_
  Plan room_plan_;
  std::vector<State> states_;  // one per UID, in order
  std::map<std::size_t, SourceMessage> arrived_;  // by place: arrived with a body, not yet taken
  std::size_t taken_ = 0;  // places before it are taken or dropped
  std::uint64_t held_bytes_ = 0;  // arrived, not yet taken
  std::size_t held_count_ = 0;
  // The bytes of the message handed on last, counted until the next one is
  // asked for or release_taken(): its taker may hold it while it waits for
  // room of its own (the target's window), and the stream does not read on
  // meanwhile.
  std::uint64_t last_taken_bytes_ = 0;
  bool stopping_ = false;  // send nothing more
  bool done_ = false;      // the helper thread has ended
  bool opened_ = false;    // `sent` has run
  imap::AfterLastSent after_last_;  // to be called once the last command is out
  bool hook_called_ = false;        // after_last_ has run (the helper thread's own)
  std::thread thread_;
};

}  // namespace corvane::runs
