#pragma once
// The run's target, signed in to on a thread of its own while the source is
// signed in to and its folders counted, so that the target's sign-in and
// folder layout share their round trips with the source's first pass
// instead of following it. A target never taken (nothing to copy, a source
// that failed) is logged out.
#include <future>
#include <memory>

#include "imap_service/migration/target_store.h"

namespace corvane::migration {

struct OpenedTarget {
  std::unique_ptr<TargetStore> store;
  // Its folder layout, read right after the sign-in.
  Result<session::FolderLayout> layout;
};

class EarlyTarget {
 public:
  explicit EarlyTarget(TargetOpener open);
  ~EarlyTarget();
  EarlyTarget(const EarlyTarget&) = delete;
  EarlyTarget& operator=(const EarlyTarget&) = delete;

  // Waits for the sign-in and hands the target over; once.
  Result<OpenedTarget> take();

 private:
  std::future<Result<OpenedTarget>> pending_;
  bool deferred_ = false;  // no thread could be had: the sign-in waits for take()
};

}  // namespace corvane::migration
