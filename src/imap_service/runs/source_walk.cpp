#include "imap_service/runs/source_walk.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <spdlog/fmt/fmt.h>

#include "imap_service/runs/fetch_stream.h"
#include "imap_service/runs/folder_count.h"
#include "imap_service/runs/folder_order.h"
#include "imap_service/runs/message_screening.h"
#include "imap_service/runs/search_criteria.h"
#include "imap_service/runs/sync_history.h"
#include "imap_service/runs/walk_lanes.h"
#include "platform/ascii_case.h"
#include "platform/log/log.h"

namespace corvane::runs {

namespace {

enum class Outcome { Done, Stopped };

// The folder whose messages are being handed on, and which of the UIDs its
// search found are done with (handed on or screened out).
struct FolderInHand {
  const std::string& folder;
  std::vector<std::uint32_t> uids;
  // Under which the UIDs were found: the first pass's, or, without one, the
  // folder's when its first message was handed on.
  std::optional<std::uint32_t> uid_validity;
  std::unordered_set<std::uint32_t> done;
  std::uint64_t number = 0;  // in the order handed on
  // Messages of the folder went on to the sink before, in this run or one
  // that left it part-way.
  bool taken = false;
  // The UIDs the source held no body for, told to the run's count once
  // the folder is left (a renewal finds them again under new UIDs).
  std::vector<std::uint32_t> passed = {};
  bool complete() const { return done.size() == uids.size(); }
};

// Renewals of one folder in a row, each seen before a message was handed
// on since the one before, after which the walk gives the folder up.
constexpr int kMostRenewalsInARow = 5;

// One lane of the walk: a source and a sink, and the mail folders it hands
// on from the one to the other (and, for the walk's own lane, the virtual
// folders).
class LaneWalk {
 public:
  // One of `lanes` lanes reads ahead its share of the bytes one lane
  // would, so the run holds about as much as with one.
  LaneWalk(MessageSource& source, MessageSink& sink, const WalkRequest& request, const SyncAccount& sync_account,
           const std::atomic<bool>* halt, std::size_t lanes = 1)
      : source_(source), request_(request), filters_(request.filters), sink_(sink), sync_account_(sync_account),
        screening_(request.filters.remove_duplicates || request.filters.exclude_attachments), halt_(halt),
        messages_(request.messages) {
    sink_.note_passed_over_in(&passed_);
    share_bytes_ahead(lanes);
  }

  void share_bytes_ahead(std::size_t lanes) {
    if (lanes <= 1) return;
    const std::uint64_t whole = request_.messages.bytes_ahead > 0 ? request_.messages.bytes_ahead
                                                                  : FetchBounds{}.window_bytes;
    messages_.bytes_ahead = std::max<std::uint64_t>(whole / lanes, 1);
  }

  // The folders of `mail` that `lane` names, in its order; each one's UIDs
  // are let go once it is handed on.
  Result<Outcome> walk_folders(std::vector<FolderMessages>& mail, const std::vector<std::size_t>& lane) {
    for (std::size_t i = 0; i < lane.size(); ++i) {
      auto outcome = walk_folder(mail[lane[i]], next_to_open(mail, lane, i + 1));
      mail[lane[i]].uids = {};
      if (!outcome) return outcome.failure();
      if (*outcome == Outcome::Stopped) return Outcome::Stopped;
    }
    return Outcome::Done;
  }

  const PassedOverMessages& passed() const { return passed_; }

  // Everything under way is finished, of every folder handed on.
  Status settle_all() {
    if (auto s = sink_.settle(); !s) return left_part_way(nullptr, s.failure());
    return {};
  }

  Result<Outcome> walk_virtual(const VirtualFolderItems& listed) {
    const VirtualFolderReader& reader = request_.virtual_folders;
    std::vector<std::string> ids = listed.ids;
    if (reader.list_again) {
      auto again = reader.list_items(listed.folder);
      if (!again) return Outcome::Done;
      ids = std::move(again.value());
    }
    if (ids.empty()) return Outcome::Done;
    if (auto s = settle_all(); !s) return s.failure();
    if (auto s = sink_.begin_folder(listed.folder); !s) return s.failure();
    for (const std::string& id : ids) {
      auto checked = check();
      if (!checked) return checked.failure();
      if (*checked == RunCheck::Stop) return Outcome::Stopped;
      auto text = reader.item(listed.folder, id);
      if (!text || text->empty()) continue;
      if (auto s = sink_.take_item(listed.folder, std::move(text.value())); !s) return s.failure();
    }
    if (auto s = sink_.settle(); !s) return s.failure();
    return Outcome::Done;
  }

 private:
  // The run-control check before each message or item. Before a pause
  // waits, or a stop ends the walk, what the sink has under way is finished.
  Result<RunCheck> check() {
    if (halted() || request_.run_control.get() != RunControl::Running) {
      if (auto s = sink_.settle(); !s) return s.failure();
    }
    if (halted()) return RunCheck::Stop;
    return check_run_control(request_.run_control);
  }

  // Another lane of the walk failed: this one ends as at a stop.
  bool halted() const { return halt_ && halt_->load(); }

  // The first folder of `lane` from `from` on that the walk opens.
  static const FolderMessages* next_to_open(const std::vector<FolderMessages>& mail,
                                            const std::vector<std::size_t>& lane, std::size_t from) {
    for (std::size_t i = from; i < lane.size(); ++i)
      if (!mail[lane[i]].uids.empty()) return &mail[lane[i]];
    return nullptr;
  }

  // The folder's messages are handed on; its UIDs move into the folder in
  // hand.
  Result<Outcome> walk_folder(FolderMessages& messages, const FolderMessages* next) {
    if (messages.uids.empty()) return Outcome::Done;
    if (auto s = sink_.begin_folder(messages.folder); !s) return left_part_way(nullptr, s.failure());
    if (messages.resumed) sink_.resumed();
    if (messages.renewed) sink_.renewed();
    if (auto s = source_.examine(messages.folder); !s) {
      sink_.abandon();
      return left_part_way(nullptr, folder_not_opened(messages.folder, s.failure()));
    }
    // The next folder comes after this one: its opening may cross the link
    // right behind this folder's last fetch. With screening its first
    // command is not known yet.
    if (next && !screening_ && request_.run_control.get() == RunControl::Running) {
      source_.expect_folder(next->folder, next->uids, messages_);
    }
    // The UIDVALIDITY of the EXAMINE may come with the first answer after it.
    FolderInHand hand{messages.folder, std::move(messages.uids),
                      messages.uid_validity ? messages.uid_validity : source_.uid_validity(), {}};
    hand.taken = messages.resumed || messages.renewed;
    stopped_ = false;
    sink_failed_ = false;
    Status read = read_folder(hand);
    int renewals = 0;
    while (!read && renewed_now(hand, read.failure())) {
      renewals = hand.done.empty() ? renewals + 1 : 1;
      if (renewals > kMostRenewalsInARow) {
        read = make_error(fmt::format("The source folder {} was renewed again and again (UIDVALIDITY {}): its "
                                      "messages could not be read",
                                      hand.folder, *source_.uid_validity()),
                          ErrorKind::Folder);
        break;
      }
      read = search_again(hand, messages.criteria);
    }
    for (auto uid : hand.passed) passed_.message(hand.folder, uid);
    if (stopped_) {
      if (auto s = sink_.settle(); !s) return left_part_way(&hand, s.failure());
      return stopped_in(hand);
    }
    if (!read) {
      if (!sink_failed_) sink_.abandon();
      // A stop while a side waited to be opened again is a stop.
      if (request_.run_control.get() == RunControl::Stopped) return stopped_in(hand);
      return left_part_way(&hand, read.failure());
    }
    if (auto s = end_folder(std::move(hand)); !s) return s.failure();
    return Outcome::Done;
  }

  // The folder is handed on: it is recorded in the history once the sink
  // has confirmed every message of it (a failure to record is dropped),
  // while the next folder goes on.
  Status end_folder(FolderInHand hand) {
    hand.number = ++folders_ended_;
    const std::string& folder = hand.folder;
    under_way_.push_back(std::move(hand));
    const auto confirmed = [this, number = folders_ended_] {
      const auto ended = std::find_if(under_way_.begin(), under_way_.end(),
                                      [&](const FolderInHand& h) { return h.number == number; });
      if (ended == under_way_.end()) return;
      if (ended->complete() && request_.history_folder) {
        const auto last = std::max_element(ended->uids.begin(), ended->uids.end());
        (void)record_folder_sync(*request_.history_folder, sync_account_, ended->folder,
                                 last == ended->uids.end() ? std::nullopt : std::optional<std::uint32_t>(*last),
                                 ended->uid_validity);
      }
      under_way_.erase(ended);
    };
    if (auto s = sink_.end_folder(folder, confirmed); !s) return left_part_way(nullptr, s.failure());
    return {};
  }

  // The walk ends on `failure`, with the folder in hand (when given) and
  // those before it still under way left part-way.
  Error left_part_way(const FolderInHand* hand, const Error& failure) {
    record_all_part_way(hand);
    return failure;
  }

  // A stop: what the sink finished of the folder in hand, and of those
  // before it still under way, is where a delta run goes on.
  Outcome stopped_in(const FolderInHand& hand) {
    record_all_part_way(&hand);
    return Outcome::Stopped;
  }

  void record_all_part_way(const FolderInHand* hand) {
    for (const FolderInHand& before : under_way_) record_part_way(before);
    under_way_.clear();
    if (hand) record_part_way(*hand);
  }

  // Where the sink's target keeps what it confirmed whatever becomes of
  // this process, the folders under way are recorded as part-way every
  // kPartWayRecordedEvery messages handed on, so a run that is killed leaves
  // a point a delta run goes on from; a folder the walk finishes is then
  // recorded whole over it.
  void record_progress_now_and_then(const FolderInHand& hand) {
    if (!request_.history_folder || !sink_.keeps_what_it_confirmed()) return;
    if (++handed_since_record_ < kPartWayRecordedEvery) return;
    handed_since_record_ = 0;
    for (const FolderInHand& before : under_way_) record_part_way(before);
    record_part_way(hand);
  }

  // A folder left before its end (a lost connection the run gave up on, a
  // refusal, a stop, or a record while the run goes on): the last UID up to
  // which every message of the folder was done with and confirmed is
  // recorded, so a delta run goes on after it; a failure to record is
  // dropped.
  void record_part_way(const FolderInHand& hand) {
    if (!request_.history_folder || !hand.uid_validity) return;
    const std::vector<std::uint32_t> open = sink_.unconfirmed(hand.folder);
    const std::unordered_set<std::uint32_t> unconfirmed(open.begin(), open.end());
    std::vector<std::uint32_t> ascending = hand.uids;
    std::sort(ascending.begin(), ascending.end());
    std::optional<std::uint32_t> last;
    for (auto uid : ascending) {
      if (!hand.done.count(uid) || unconfirmed.count(uid)) break;
      last = uid;
    }
    // With messages handed on and none confirmed, the point is where the
    // folder's run began: the target may hold some of them already.
    if (last || hand.taken) {
      (void)record_folder_progress(*request_.history_folder, sync_account_, hand.folder, last, *hand.uid_validity);
    }
  }

  Status read_folder(FolderInHand& hand) {
    return screening_ ? screen_and_fetch(hand) : fetch(hand, hand.uids);
  }

  // Whether the source has the folder open under another UIDVALIDITY than
  // the one its UIDs were found under (a server may give a folder a new one
  // at every read-only EXAMINE), so they name other messages now: a
  // failure of the walk's own or of the source's, not a lost connection.
  bool renewed_now(const FolderInHand& hand, const Error& failure) const {
    if (stopped_ || sink_failed_ || failure.connection_lost()) return false;
    return renewed(hand);
  }
  bool renewed(const FolderInHand& hand) const {
    const auto now = source_.uid_validity();
    return hand.uid_validity && now && *now != *hand.uid_validity;
  }
  Error renewal(const FolderInHand& hand) const {
    return make_error(fmt::format("The source folder {} was renewed (UIDVALIDITY {}, before {})", hand.folder,
                                  *source_.uid_validity(), *hand.uid_validity),
                      ErrorKind::Folder);
  }

  // The folder renewed: its messages are searched again with the same
  // criteria under its new UIDVALIDITY and handed on from that answer. When
  // some went on before, the sink cannot be told which by UID, so every one
  // goes on again, the sink told to look each up first.
  Status search_again(FolderInHand& hand, const imap::SearchCriteria& criteria) {
    log::write(log::Level::Info, log::kMailTarget,
               fmt::format("The source folder {} was renewed (UIDVALIDITY {}, before {}); its messages are searched "
                           "again.",
                           hand.folder, *source_.uid_validity(), *hand.uid_validity));
    auto found = source_.uid_search(criteria);
    if (!found) return found.failure();
    hand.uids = std::move(found.value());
    hand.done.clear();
    hand.passed.clear();
    hand.uid_validity = source_.uid_validity();
    if (hand.taken) sink_.renewed();
    return read_folder(hand);
  }

  // With screening, the answers of a group of UIDs come first, and only
  // the messages that pass are fetched, together.
  Status screen_and_fetch(FolderInHand& hand) {
    const std::size_t per_command = std::max<std::size_t>(request_.screening_uids_per_command, 1);
    const std::span<const std::uint32_t> uids(hand.uids);
    for (std::size_t start = 0; start < uids.size(); start += per_command) {
      const auto group = uids.subspan(start, std::min(per_command, uids.size() - start));
      // A pause or a stop is seen between groups too, where a group screens
      // every message out.
      if (auto s = go_on(); !s) return s;
      auto answers = source_.fetch_screening(group, request_.screening_items);
      if (!answers) return answers.failure();
      if (renewed(hand)) return renewal(hand);
      std::unordered_set<std::uint32_t> answered;
      std::vector<std::uint32_t> kept;
      for (const ScreenedMessage& m : *answers) {
        answered.insert(m.uid);
        if (screen_message(m.answer, hand.folder, m.uid, filters_, seen_keys_) == ScreenVerdict::ScreenedOut) {
          hand.done.insert(m.uid);
          continue;
        }
        kept.push_back(m.uid);
      }
      if (auto s = fetch(hand, kept); !s) return s;
      for (auto uid : group) {
        if (!answered.count(uid)) pass_over(hand, uid);
      }
    }
    return {};
  }

  // Messages wanted whole (every one without screening, the kept ones of a
  // group with it): the source may read ahead.
  Status fetch(FolderInHand& hand, std::span<const std::uint32_t> uids) {
    MessageFetch asked = messages_;
    asked.uid_validity = hand.uid_validity;
    return source_.fetch_messages(uids, asked, [&](std::uint32_t uid, std::optional<SourceMessage> message) -> Status {
      if (auto s = go_on(); !s) return s;
      return hand_on(hand, uid, std::move(message));
    });
  }

  // The check before a message; a stop ends the source's fetch.
  Status go_on() {
    auto checked = check();
    if (!checked) {
      sink_failed_ = true;
      return checked.failure();
    }
    if (*checked == RunCheck::Proceed) return {};
    stopped_ = true;
    return make_error("The run was stopped");
  }

  Status hand_on(FolderInHand& hand, std::uint32_t uid, std::optional<SourceMessage> message) {
    // The UID may name another message, or none, now.
    if (renewed(hand)) return renewal(hand);
    if (!message) {
      pass_over(hand, uid);
      return {};
    }
    if (!hand.uid_validity) hand.uid_validity = source_.uid_validity();
    // A message the sink did not take is not done with.
    if (auto s = sink_.take_message(hand.folder, uid, std::move(*message)); !s) {
      sink_failed_ = true;
      return s;
    }
    hand.done.insert(uid);
    hand.taken = true;
    record_progress_now_and_then(hand);
    return {};
  }

  void pass_over(FolderInHand& hand, std::uint32_t uid) {
    hand.passed.push_back(uid);
    sink_.passed_over(hand.folder, uid);
  }

  MessageSource& source_;
  const WalkRequest& request_;
  const records::FilterSettings& filters_;
  MessageSink& sink_;
  PassedOverMessages passed_;
  const SyncAccount& sync_account_;
  const bool screening_;
  const std::atomic<bool>* halt_;
  MessageFetch messages_;  // the request's, with this lane's share of the bytes ahead
  SeenKeys seen_keys_;
  // The mail folders handed on whose messages the sink has not all
  // confirmed yet, in order.
  std::list<FolderInHand> under_way_;
  std::uint64_t folders_ended_ = 0;
  std::size_t handed_since_record_ = 0;
  bool stopped_ = false;      // a run-control check read Stopped
  bool sink_failed_ = false;  // the failure in hand is the sink's
};

// The walk: its first pass on its own source, then the mail folders over
// one lane or several, then the virtual folders on its own lane.
class SourceWalk {
 public:
  SourceWalk(MessageSource& source, const WalkRequest& request, MessageSink& sink, PassedOverMessages* passed_over)
      : source_(source), request_(request), filters_(request.filters), sink_(sink), passed_over_(passed_over),
        sync_account_(sync_account_of(request.filters)) {}

  Status run() {
    const imap::SearchCriteria criteria = build_search_criteria(filters_);
    auto folder_list = build_folder_list();
    if (!folder_list) return sink_.ended_on(folder_list.failure());
    auto walked = folders_to_walk(*folder_list);
    if (!walked) return sink_.ended_on(walked.failure());
    auto count = first_pass(*walked, criteria);
    if (!count) return sink_.ended_on(count.failure());
    if (count->total == 0) {
      if (request_.nothing_found.empty()) return {};
      return make_error(request_.nothing_found);
    }

    RunTally tally(count->total);
    std::uint32_t found = 0;
    for (const FolderMessages& folder : count->mail) found += static_cast<std::uint32_t>(folder.uids.size());
    LaneWalk own(source_, sink_, request_, sync_account_, &halt_);
    if (auto s = sink_.start(tally); !s) return sink_.ended_on(s.failure());
    auto mail = hand_on_mail(own, count->mail, tally);
    if (!mail) return mail.failure();
    if (*mail == Outcome::Stopped) return {};
    // Without virtual folders to follow (a stop among them leaves the
    // source without LOGOUT), nothing more is asked of the source: its
    // LOGOUT crosses the link while the sink finishes the last folder.
    const std::vector<VirtualFolderItems> virtual_folders = in_run_order(std::move(count->virtual_folders));
    const auto log_out = [this] {
      sink_.handed_on_all();
      return source_.logout();
    };
    std::optional<Status> logged_out;
    if (virtual_folders.empty()) logged_out = log_out();
    for (const VirtualFolderItems& folder : virtual_folders) {
      auto outcome = own.walk_virtual(folder);
      if (!outcome) return sink_.ended_on(outcome.failure());
      if (*outcome == Outcome::Stopped) return {};
    }
    if (!logged_out) logged_out = log_out();
    if (auto s = own.settle_all(); !s) return sink_.ended_on(s.failure());
    if (!*logged_out) return sink_.ended_on(logged_out->failure());
    if (auto s = sink_.finish(tally, folder_list->size()); !s) return sink_.ended_on(s.failure());
    if (passed_over_) {
      PassedOverMessages all;
      all.found(found);
      all.add(own.passed());
      for (const PassedOverMessages& lane : lanes_passed_) all.add(lane);
      *passed_over_ = all;
    }
    return {};
  }

 private:
  // What a further lane came to.
  struct LaneEnd {
    std::vector<std::size_t> folders;
    bool opened = false;  // else its folders are left to the walk's own lane
    Outcome outcome = Outcome::Done;
    PassedOverMessages passed = {};
  };

  // The mail folders, over as many lanes as the sink wants (one without
  // further lanes to open, or with duplicate screening); a failure comes
  // with the text of the sink of its lane.
  Result<Outcome> hand_on_mail(LaneWalk& own, std::vector<FolderMessages>& mail, RunTally& tally) {
    std::vector<std::string> in_run_order;
    for (const FolderMessages& folder : mail) {
      if (!folder.uids.empty()) in_run_order.push_back(folder.folder);
    }
    sink_.expect_folders(in_run_order);
    const bool several = request_.open_lane && !filters_.remove_duplicates;
    const auto lanes = spread_over_lanes(mail, several ? sink_.lanes_wanted() : 1);
    own.share_bytes_ahead(lanes.size());
    if (lanes.size() > 1) {
      log::write(log::Level::Info, log::kMailTarget,
                 fmt::format("The run's folders go over {} connections to each side at once, each folder over one "
                             "of them.",
                             lanes.size()));
    }
    std::vector<LaneEnd> others(lanes.size() - 1);
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < lanes.size(); ++k) {
      others[k - 1].folders = lanes[k];
      try {
        threads.emplace_back([this, k, &mail, &tally, &end = others[k - 1], n = lanes.size()] {
          run_lane(k, n, mail, tally, end);
        });
      } catch (const std::system_error&) {
        // No thread to be had: the walk's own lane takes these folders.
      }
    }
    auto outcome = own.walk_folders(mail, lanes[0]);
    if (!outcome) failed(sink_.ended_on(outcome.failure()));
    for (std::thread& thread : threads) thread.join();

    bool stopped = outcome && *outcome == Outcome::Stopped;
    std::vector<std::size_t> left;
    for (LaneEnd& end : others) {
      if (!end.opened) left.insert(left.end(), end.folders.begin(), end.folders.end());
      stopped = stopped || (end.opened && end.outcome == Outcome::Stopped);
      lanes_passed_.push_back(std::move(end.passed));
    }
    if (!first_failure_ && !stopped && !left.empty()) {
      std::sort(left.begin(), left.end());
      auto rest = own.walk_folders(mail, left);
      if (!rest) failed(sink_.ended_on(rest.failure()));
      stopped = rest && *rest == Outcome::Stopped;
    }
    if (first_failure_) {
      // What this lane finished of its folders is confirmed, or left
      // part-way, before the walk ends.
      if (outcome && *outcome == Outcome::Done) (void)own.settle_all();
      return *first_failure_;
    }
    return stopped ? Outcome::Stopped : Outcome::Done;
  }

  // Lane `number`, on its own thread: its source and sink, its folders,
  // then its source's LOGOUT and its sink's end. A lane that cannot be
  // opened or started is left unopened; one halted before it opens ends
  // as stopped.
  void run_lane(std::size_t number, std::size_t lanes, std::vector<FolderMessages>& mail, RunTally& tally,
                LaneEnd& end) {
    try {
      if (halt_.load()) {
        end.opened = true;
        end.outcome = Outcome::Stopped;
        return;
      }
      auto lane = request_.open_lane(number);
      if (!lane) return not_opened(lane.failure());
      LaneWalk walk(*lane->source, *lane->sink, request_, sync_account_, &halt_, lanes);
      if (auto s = lane->sink->start(tally); !s) return not_opened(s.failure());
      end.opened = true;
      auto outcome = walk.walk_folders(mail, end.folders);
      // Its folders are settled first, so a refusal then leaves them
      // part-way.
      if (outcome && *outcome == Outcome::Done) {
        if (auto s = walk.settle_all(); !s) outcome = s.failure();
      }
      if (outcome && *outcome == Outcome::Done) {
        const Status logged_out = lane->source->logout();
        if (auto s = lane->sink->end_lane(); !s) {
          outcome = s.failure();
        } else if (!logged_out) {
          outcome = logged_out.failure();
        }
      }
      end.passed = walk.passed();
      if (!outcome) return failed(lane->sink->ended_on(outcome.failure()));
      end.outcome = *outcome;
    } catch (const std::exception& e) {
      end.opened = true;
      failed(make_error(std::string("A connection of the run failed: ") + e.what()));
    } catch (...) {
      end.opened = true;
      failed(make_error("A connection of the run failed"));
    }
  }

  static void not_opened(const Error& why) {
    log::write(log::Level::Info, log::kMailTarget,
               fmt::format("A further connection of the run could not be opened ({}); its folders are taken over "
                           "the first one.",
                           why.text));
  }

  // The first lane to fail ends the walk with its failure; the others stop.
  void failed(Error failure) {
    std::lock_guard lock(failure_mutex_);
    if (!first_failure_) first_failure_ = std::move(failure);
    halt_.store(true);
  }

  Result<std::vector<std::string>> build_folder_list() {
    if (!request_.folders.empty()) return request_.folders;
    if (auto s = ask_listing(); !s) return s.failure();
    std::vector<std::string> names;
    for (const FolderEntry& entry : *listing_) {
      if (can_be_opened(entry)) names.push_back(entry.name);
    }
    return names;
  }

  // The folder list with its attributes, asked for once.
  Status ask_listing() {
    if (listing_) return {};
    auto listed = source_.list_folders();
    if (!listed) return listed.failure();
    listing_ = std::move(listed.value());
    return {};
  }

  // The folders in the order the walk takes them, without a folder of all
  // mail chosen with the folders it repeats (order_run_folders), which the
  // log names. The folder list is asked for it where the source marks
  // folders by their use.
  Result<std::vector<std::string>> folders_to_walk(const std::vector<std::string>& folders) {
    if (!several_mail_folders(folders) || (!listing_ && !source_.lists_folder_use())) return folders;
    if (auto s = ask_listing(); !s) return s.failure();
    FolderOrder order = order_run_folders(folders, *listing_, filters_.remove_duplicates);
    for (const std::string& folder : order.left_out) {
      log::write(log::Level::Info, log::kMailTarget,
                 fmt::format("Folder {} holds all mail, the messages of the other folders chosen once more; it was "
                             "left out. Choose it alone to copy all mail from it.",
                             folder));
    }
    return std::move(order.folders);
  }

  Result<FolderCount> first_pass(const std::vector<std::string>& folders, const imap::SearchCriteria& criteria) {
    FolderCountSteps steps{
        [this](const std::vector<imap::FolderSearch>& searches) { return source_.examine_and_search(searches); },
        nullptr,
        [this](const std::string& folder) { return bare_level(folder); },
    };
    if (request_.virtual_folders.list_items) {
      steps.list_virtual = [this](const std::string& folder) { return list_virtual(folder); };
    }
    return count_folders({folders, criteria, filters_, request_.history_folder, sync_account_}, steps);
  }

  // A chosen folder that cannot be opened: a bare level of the hierarchy
  // (a folder tree ticks the parents of the folders below it) is passed
  // over with a log line, as the folder list does. The list is asked once.
  Result<bool> bare_level(const std::string& folder) {
    if (auto s = ask_listing(); !s) return s.failure();
    const auto entry = std::find_if(listing_->begin(), listing_->end(),
                                    [&](const FolderEntry& e) { return e.name == folder; });
    if (entry == listing_->end() || can_be_opened(*entry)) return false;
    log::write(log::Level::Info, log::kMailTarget,
               fmt::format("Folder {} holds no messages of its own (a level of the folder tree); it was passed over.",
                           folder));
    return true;
  }

  Result<std::optional<std::vector<std::string>>> list_virtual(const std::string& folder) {
    const VirtualFolderReader& reader = request_.virtual_folders;
    // A run that gives the order takes each of its folders once.
    if (reader.order && (std::find(reader.order->begin(), reader.order->end(), folder) == reader.order->end() ||
                         !listed_virtual_.insert(folder).second)) {
      return std::optional<std::vector<std::string>>{};
    }
    auto ids = reader.list_items(folder);
    if (ids) return std::optional<std::vector<std::string>>(std::move(ids.value()));
    if (reader.unlistable) {
      if (auto s = reader.unlistable(folder, ids.failure()); !s) return s.failure();
    }
    return std::optional<std::vector<std::string>>{};
  }

  // The virtual folders listed in the first pass, in the order the run hands
  // them on.
  std::vector<VirtualFolderItems> in_run_order(std::vector<VirtualFolderItems> listed) const {
    const auto& order = request_.virtual_folders.order;
    if (!order) return listed;
    std::vector<VirtualFolderItems> ordered;
    for (const std::string& name : *order) {
      auto found =
          std::find_if(listed.begin(), listed.end(), [&](const VirtualFolderItems& v) { return v.folder == name; });
      if (found != listed.end()) ordered.push_back(std::move(*found));
    }
    return ordered;
  }

  MessageSource& source_;
  const WalkRequest& request_;
  const records::FilterSettings& filters_;
  MessageSink& sink_;
  PassedOverMessages* passed_over_;
  const SyncAccount sync_account_;
  std::optional<std::vector<FolderEntry>> listing_;  // the folder list, once asked for
  std::unordered_set<std::string> listed_virtual_;  // with the order given: the virtual folders listed
  std::atomic<bool> halt_{false};  // a lane failed: the others stop
  std::mutex failure_mutex_;
  std::optional<Error> first_failure_;
  std::vector<PassedOverMessages> lanes_passed_;
};

}  // namespace

bool can_be_opened(const FolderEntry& entry) {
  return std::none_of(entry.attributes.begin(), entry.attributes.end(), [](const std::string& a) {
    return ascii::iequals(a, "\\Noselect") || ascii::iequals(a, "\\NonExistent");
  });
}

Status walk_source(MessageSource& source, const WalkRequest& request, MessageSink& sink,
                   PassedOverMessages* passed_over) {
  return SourceWalk(source, request, sink, passed_over).run();
}

}  // namespace corvane::runs
