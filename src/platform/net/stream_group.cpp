/*
 * Lets one thread shut the connections of a whole group. Streams register themselves on
 * construction and leave on destruction; the group holds plain pointers, guarded by its mutex,
 * which is taken before a stream's own.
 */
#include "platform/net/stream_group.h"

namespace corvane::net {

void StreamGroup::end(Error why) {
  std::lock_guard lock(mutex_);
  // The first reason stays; a later end only interrupts again.
  if (!ended_) ended_ = std::move(why);
  for (GroupedStream* stream : members_) stream->interrupt();
}

std::optional<Error> StreamGroup::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void StreamGroup::join(GroupedStream* stream) {
  std::lock_guard lock(mutex_);
  members_.insert(stream);
  // Checked under the lock that guards the insert, so a concurrent end cannot miss this stream.
  if (ended_) stream->interrupt();
}

void StreamGroup::leave(GroupedStream* stream) {
  std::lock_guard lock(mutex_);
  members_.erase(stream);
}

GroupedStream::GroupedStream(std::unique_ptr<Stream> inner, std::shared_ptr<StreamGroup> group)
    : inner_(std::move(inner)), group_(std::move(group)) {
  group_->join(this);
}

GroupedStream::~GroupedStream() {
  // Out of the group before the stream goes, so no end reaches it then.
  group_->leave(this);
}

void GroupedStream::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  inner_->close();
}

void GroupedStream::interrupt() {
  std::lock_guard lock(mutex_);
  if (!closed_) inner_->interrupt();
}

}  // namespace corvane::net
