/*
 * Keeps a list of entries with their next due times and one clock thread that waits for the
 * earliest, hands what is due to the task runner and works out each following time. The mutex
 * guards the list and the state flags, and is released while the runner is called. Adding,
 * removing and shutting down wake the clock thread so that it looks again. Entries may be added
 * before the start; after a shutdown both start and add fail.
 */
#include "platform/cron/scheduler.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/cron/errors.h"
#include "platform/cron/next_fire.h"

namespace corvane::cron {
namespace {

using std::chrono::system_clock;

std::optional<TimePoint> next_after(const CronSchedule& schedule, TimePoint t, TimePoint made) {
  auto next = next_fire_after(schedule, system_clock::to_time_t(t), system_clock::to_time_t(made));
  if (!next) return std::nullopt;
  return system_clock::from_time_t(*next);
}

// A random (version 4) identifier text.
std::string random_identifier() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  std::uint64_t hi = gen(), lo = gen();
  // Fixes the third group's first digit at 4 and, below, the fourth group's at 8, 9, a or b, as
  // version 4 requires; the other 122 bits stay random.
  hi = (hi & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
  lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  char out[37];
  std::snprintf(out, sizeof out, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
  return out;
}

}  // namespace

Result<CronEntry> make_cron_entry(std::string_view expression, std::function<void(const Firing&)> callback) {
  auto schedule = parse_cron_expression(expression);
  if (!schedule) return schedule.failure();
  return CronEntry{std::move(*schedule), std::move(callback)};
}

Scheduler::Scheduler(std::shared_ptr<Clock> clock, TaskRunner run_task)
    : clock_(std::move(clock)), run_task_(std::move(run_task)) {}

Result<std::unique_ptr<Scheduler>> Scheduler::create(std::shared_ptr<Clock> clock, TaskRunner run_task) {
  if (!clock || !run_task) return make_error(std::string(kCantInit));
  return std::unique_ptr<Scheduler>(new Scheduler(std::move(clock), std::move(run_task)));
}

Scheduler::~Scheduler() { shutdown(); }

Status Scheduler::start() {
  std::lock_guard lock(mutex_);
  if (started_ || stopped_) return make_error(std::string(kStartScheduler));
  try {
    thread_ = std::thread([this] { tick_loop(); });
  } catch (const std::system_error&) {
    return make_error(std::string(kStartScheduler));
  }
  started_ = true;
  return {};
}

Result<std::string> Scheduler::add(CronEntry entry) {
  std::lock_guard lock(mutex_);
  if (stopped_) return make_error(std::string(kCantAdd));
  const TimePoint now = clock_->now();
  // Strictly after now: a daily 10:00:00 entry added at 10:00:00 first fires tomorrow. With no
  // next time it stays listed but never fires.
  std::optional<TimePoint> next = next_after(entry.schedule, now, now);
  std::string identifier = random_identifier();
  entries_.push_back({identifier, std::move(entry), now, next});
  wake_.notify_all();
  return identifier;
}

void Scheduler::remove(const std::string& identifier) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.identifier == identifier; });
  wake_.notify_all();
}

void Scheduler::shutdown() {
  std::thread ticker;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
    handled_.notify_all();
    // Moved out under the lock so that one caller alone gets the thread. The join runs unlocked,
    // since the clock thread needs the mutex to see stopped_ and end.
    ticker = std::move(thread_);
  }
  if (!ticker.joinable()) return;
  if (ticker.get_id() == std::this_thread::get_id()) ticker.detach();
  else ticker.join();
}

std::size_t Scheduler::entry_count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void Scheduler::wait_until_handled(TimePoint t) {
  std::unique_lock lock(mutex_);
  handled_.wait(lock, [&] { return stopped_ || !started_ || (handled_until_ && *handled_until_ >= t); });
}

void Scheduler::tick_loop() {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    const TimePoint now = clock_->now();
    std::vector<std::function<void()>> due;
    std::optional<TimePoint> earliest;
    for (Entry& e : entries_) {
      if (e.next && *e.next <= now) {
        Firing firing{*e.next, due_time_name(e.cron.schedule, system_clock::to_time_t(*e.next))};
        // Holds its own copy of the callback, so an entry removed while the lock is released still
        // gets this firing.
        due.push_back([callback = e.cron.callback, firing = std::move(firing)] { callback(firing); });
        // Counts from now, not from the missed time: an every-minute entry due at 10:00 and
        // reached at 10:05:30 fires once, named for 10:00, and is next due at 10:06.
        e.next = next_after(e.cron.schedule, now, e.made);
      }
      if (e.next && (!earliest || *e.next < *earliest)) earliest = e.next;
    }
    if (!due.empty()) {
      // The runner may be slow or run the task at once: never under the lock.
      lock.unlock();
      for (auto& callback : due) run_task_(std::move(callback));
      lock.lock();
      if (stopped_) break;
      continue;  // entries may have been added meanwhile
    }
    // Reached only by a pass that found nothing due, so all firings up to now have gone to the
    // runner, though their callbacks may still be running.
    handled_until_ = now;
    handled_.notify_all();
    clock_->wait_until(lock, wake_, earliest.value_or(now + std::chrono::hours(24 * 366)));
  }
  handled_.notify_all();
}

}  // namespace corvane::cron
