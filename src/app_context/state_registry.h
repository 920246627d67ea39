#pragma once
// Shared records of the application, registered once and looked up by type
// (MigrationManager, ProgressManager, ScheduleManager). Registering and
// looking up are safe from any thread: the start-up task registers the
// scheduled jobs' record while commands may already be running.
#include <memory>
#include <mutex>
#include <unordered_map>

namespace corvane {

class StateRegistry {
 public:
  // Registers the record of type T; a second registration of the same type
  // is refused (returns false) and keeps the first.
  template <typename T>
  bool manage(std::shared_ptr<T> record) {
    std::lock_guard lock(mutex_);
    return records_.emplace(key<T>(), std::shared_ptr<void>(std::move(record))).second;
  }

  // The record of type T, or null when none is registered. T may be an
  // incomplete type here.
  template <typename T>
  std::shared_ptr<T> find() const {
    std::lock_guard lock(mutex_);
    auto it = records_.find(key<T>());
    if (it == records_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  // One distinct address per type; works without the type's definition.
  template <typename T>
  static const void* key() {
    static const char tag = 0;
    return &tag;
  }

  mutable std::mutex mutex_;
  std::unordered_map<const void*, std::shared_ptr<void>> records_;
};

}  // namespace corvane
