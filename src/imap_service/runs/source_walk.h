#pragma once
// The one walk over a run's source, for the migration and the export alike:
// the folder list, a first pass that counts the matching messages of every
// folder (and the items of the virtual folders), a second that hands every
// message on to the run's sink folder by folder, with screening, pause and
// stop, then the virtual folders' items, and LOGOUT. Without virtual
// folders the source's LOGOUT goes out once the last mail folder is handed
// on, while the sink still finishes what is under way; its outcome counts
// after the sink's.
// Where the run has several mail folders, the walk takes them as
// order_run_folders says: a folder of all mail (\All) chosen with the folders
// it repeats is left out with a log line, and with duplicate screening
// INBOX comes first and the folders of copies (\Important, \Flagged, \All)
// last. A sink that wants several lanes has the mail folders spread over
// them (walk_lanes.h), each lane a thread with a source and a sink of its
// own; the virtual folders follow on the walk's own lane once every lane
// is through.
// A mail folder is recorded in the sync history when every message its
// search found was handed on or screened out and the sink confirmed every
// one it took (the next folder's messages go on meanwhile), so a delta run
// takes again what it missed. A folder the run leaves on a lost connection,
// the one in hand or one before it still under way, is recorded with the
// last UID up to which every message was confirmed (and the folder's
// UIDVALIDITY), so a delta run goes on after it.
// A folder the source has open under another UIDVALIDITY than the one its
// UIDs were found under (some servers renew a folder at every read-only
// EXAMINE) is searched again with the same criteria, and its messages are
// taken from that answer; when some went on before (in this run, or in one
// that left the folder part-way), every one goes on again and the sink is
// told to look each up first. The total stays as the first pass fixed it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imap_service/runs/message_source.h"
#include "imap_service/runs/passed_over_messages.h"
#include "imap_service/runs/run_control.h"
#include "records/filter_settings.h"

namespace corvane::runs {

// The two counts of a run: total, fixed by the first pass, and current,
// raised by one for every message or item handed on; current never passes
// total, whatever a server answers. The lanes of a walk share it.
class RunTally {
 public:
  explicit RunTally(std::uint32_t total) : total_(total) {}
  std::uint32_t total() const { return total_; }
  std::uint32_t current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  // One more handed on; answers the new current.
  std::uint32_t advance() {
    return advance_and_tell([](std::uint32_t, std::uint32_t) {});
  }
  // One more handed on, told to `tell(current, total)` before any other
  // lane advances, so what is told never goes back; answers the new current.
  template <typename Tell>
  std::uint32_t advance_and_tell(const Tell& tell) {
    std::lock_guard lock(mutex_);
    if (current_ < total_) ++current_;
    tell(current_, total_);
    return current_;
  }

 private:
  const std::uint32_t total_;
  mutable std::mutex mutex_;
  std::uint32_t current_ = 0;
};

// Where the walk hands what it reads. Called on the thread of the walk's
// lane it serves, one call at a time.
class MessageSink {
 public:
  virtual ~MessageSink() = default;

  // After the first pass, when there is something to hand on; the tally
  // lives until the walk ends.
  virtual Status start(RunTally& tally) = 0;
  // Once started, before the first folder: the mail folders with messages
  // the walk hands on, in the run's order (of every lane).
  virtual void expect_folders(const std::vector<std::string>& /*in_run_order*/) {}
  // Once started: how many lanes the mail folders are worth spreading
  // over (each lane a source and a sink of its own, each folder handed on
  // whole in one of them): several where every message waits on a round
  // trip of its own. This form wants one.
  virtual std::size_t lanes_wanted() const { return 1; }
  // Before the first message or item of a folder that has any.
  virtual Status begin_folder(const std::string& folder) = 0;
  // After begin_folder, when the folder goes on after the last message a run
  // that left it part-way confirmed: the messages that run had under way
  // may be there already.
  virtual void resumed() {}
  // After begin_folder, when messages of the folder may be in the target
  // already but the source can no longer tell which (its UIDVALIDITY was
  // renewed after a run took some): each message is looked up first. This
  // form does nothing.
  virtual void renewed() {}
  virtual Status take_message(const std::string& folder, std::uint32_t uid, SourceMessage message) = 0;
  // A virtual folder's item text.
  virtual Status take_item(const std::string& folder, std::string text) = 0;
  // A message the source held no body for; it is not handed on.
  virtual void passed_over(const std::string& folder, std::uint32_t uid) = 0;
  // Finishes everything taken and still under way, of every folder: before
  // a pause waits or a stop ends the walk, before a virtual folder, and at
  // the end of the walk.
  virtual Status settle() { return {}; }
  // After the last message of a mail folder was handed on. The sink need
  // not wait for what is under way: the next folder's messages may follow
  // at once. `confirmed` is called on the walk's thread, from this call or
  // a later one of this sink, once every message of the folder it took is
  // confirmed; never when one of them is not. This form settles and calls
  // it at once.
  virtual Status end_folder(const std::string& /*folder*/, const std::function<void()>& confirmed) {
    if (auto s = settle(); !s) return s;
    confirmed();
    return {};
  }
  // The source failed in the middle of a folder: nothing more goes out, and
  // what is under way is finished where it can be.
  virtual void abandon() {}
  // The UIDs of `folder` it took and has not confirmed (a copy the target
  // has not acknowledged, or refused), of the folder in hand and of those
  // before it still under way; none for a sink that confirms what it takes
  // as it takes it.
  virtual std::vector<std::uint32_t> unconfirmed(const std::string& /*folder*/) const { return {}; }
  // Every message and item of the walk has been handed on; the source's
  // LOGOUT, whose answer the walk waits for, comes next. This form does
  // nothing.
  virtual void handed_on_all() {}
  // After the source's LOGOUT, with the counts and the number of entries of
  // the folder list.
  virtual Status finish(const RunTally& tally, std::size_t folder_count) = 0;
  // The sink of a further lane, after its last folder and its source's
  // LOGOUT (finish is for the walk's own sink). This form settles.
  virtual Status end_lane() { return settle(); }
  // The text of a walk that ends on `failure` (the source's, or this
  // sink's) while this sink takes its messages, e.g. with the side and how
  // far the run got. This form gives it as it is.
  virtual Error ended_on(Error failure) const { return failure; }
  // Whether what it confirmed stays where it went if this process ends
  // (a target server keeps it; files still being written do not).
  virtual bool keeps_what_it_confirmed() const { return false; }

  // Where the sink notes a message it passes over itself (one its target
  // cannot take); the walk sets it before the sink starts.
  void note_passed_over_in(PassedOverMessages* list) { passed_over_list_ = list; }

 protected:
  void note_passed_over(const std::string& folder, std::uint32_t uid, std::string reason) {
    if (passed_over_list_) passed_over_list_->message(folder, uid, std::move(reason));
  }

 private:
  PassedOverMessages* passed_over_list_ = nullptr;
};

// How many messages a walk hands on between two records of the folders
// under way, where the sink keeps what it confirmed: after a kill, the
// messages after a folder's recorded point that its target may hold are at
// most these and the sink's window.
constexpr std::size_t kPartWayRecordedEvery = 64;

// The virtual folders (calendar, contacts, tasks, note pages) of a run,
// served outside IMAP.
struct VirtualFolderReader {
  // The virtual folders the run takes, in the order it hands them on (each
  // once); none given: every one of the folder list, in its order.
  std::optional<std::vector<std::string>> order;
  // The ids of a folder's items, in list order.
  std::function<Result<std::vector<std::string>>(const std::string& folder)> list_items;
  // One item's text; a failure or an empty text passes the item over.
  std::function<Result<std::string>(const std::string& folder, const std::string& id)> item;
  // What a folder that cannot be listed in the first pass does: an error
  // ends the walk with it, success passes the folder over.
  std::function<Status(const std::string& folder, const Error& cause)> unlistable;
  // Whether the folders are listed again before their items are handed on
  // (a failure then hands on nothing), else the first listing is used.
  bool list_again = false;
};

// A further lane of a walk: a source and a sink of its own, which hand on a
// share of the run's mail folders while the walk's own hand on the others.
struct WalkLane {
  std::unique_ptr<MessageSource> source;
  std::unique_ptr<MessageSink> sink;
};

struct WalkRequest {
  // The folders of the run, in order; empty: every folder LIST answers that
  // can be opened.
  std::vector<std::string> folders;
  const records::FilterSettings& filters;
  std::optional<std::filesystem::path> history_folder;
  const MigrationManager& run_control;
  // The screening answers (with removeDuplicates or excludeAttachments):
  // their FETCH items and how many UIDs one command asks for.
  std::string screening_items;
  std::size_t screening_uids_per_command = 1;
  MessageFetch messages;
  VirtualFolderReader virtual_folders;
  // The error when the first pass finds nothing; empty: the walk ends then
  // with success, before the sink is started.
  std::string nothing_found;
  // Opens further lane `number` (from 1) when the started sink wants
  // several and the run screens no duplicates (whose first copy must be
  // the one of the folder taken first), on that lane's own thread; none:
  // the walk keeps to its own. A lane that cannot be opened, or whose
  // sink cannot start, leaves its folders to the walk's own lane, after
  // its others; one that fails later ends the walk, the other lanes
  // stopping as at a stop.
  std::function<Result<WalkLane>(std::size_t number)> open_lane = nullptr;
};

// A walk that went through every folder and ended well tells passed_over,
// when given, which messages it passed over; a stopped or failed one
// leaves it as it was.
Status walk_source(MessageSource& source, const WalkRequest& request, MessageSink& sink,
                   PassedOverMessages* passed_over = nullptr);

}  // namespace corvane::runs
