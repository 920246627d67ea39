#include "imap_service/migration/early_target.h"

#include <system_error>

namespace corvane::migration {

namespace {

Result<OpenedTarget> open_with_layout(const TargetOpener& open) {
  auto target = open();
  if (!target) return target.failure();
  auto layout = target.value()->folder_layout();
  return OpenedTarget{std::move(target.value()), std::move(layout)};
}

}  // namespace

EarlyTarget::EarlyTarget(TargetOpener open) {
  try {
    pending_ = std::async(std::launch::async, [open] { return open_with_layout(open); });
  } catch (const std::system_error&) {
    // No thread to be had: the target is signed in to when it is taken.
    pending_ = std::async(std::launch::deferred, [open] { return open_with_layout(open); });
    deferred_ = true;
  }
}

EarlyTarget::~EarlyTarget() {
  // A sign-in not yet made is not made only to be logged out.
  if (!pending_.valid() || deferred_) return;
  auto opened = pending_.get();
  if (opened) (void)opened->store->logout();
}

Result<OpenedTarget> EarlyTarget::take() {
  if (!pending_.valid()) return make_error("The target was taken already");
  return pending_.get();
}

}  // namespace corvane::migration
