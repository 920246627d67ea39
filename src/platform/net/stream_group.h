#pragma once
// The connections of one run, which can be ended together from another
// thread: ending the group shuts every stream in it both ways (a read or a
// write that waits returns at once, whatever pace the peer keeps), and a
// stream that joins afterwards is shut as it joins. A run's connections
// join through GroupedStream; its connects ask ended() before they dial.
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/net/stream.h"

namespace corvane::net {

class GroupedStream;

class StreamGroup {
 public:
  // Ends the group with the reason a connect of it then fails with.
  void end(Error why);
  std::optional<Error> ended() const;

 private:
  friend class GroupedStream;
  void join(GroupedStream* stream);
  void leave(GroupedStream* stream);

  mutable std::mutex mutex_;
  std::set<GroupedStream*> members_;
  std::optional<Error> ended_;
};

// A stream that is a member of a group while it lives.
class GroupedStream : public Stream {
 public:
  GroupedStream(std::unique_ptr<Stream> inner, std::shared_ptr<StreamGroup> group);
  ~GroupedStream() override;

  Result<std::size_t> read_some(char* buf, std::size_t len) override { return inner_->read_some(buf, len); }
  Status write_all(std::string_view bytes) override { return inner_->write_all(bytes); }
  Result<std::size_t> read_arrived(char* buf, std::size_t len) override { return inner_->read_arrived(buf, len); }
  void close() override;
  void interrupt() override;

 private:
  std::unique_ptr<Stream> inner_;
  const std::shared_ptr<StreamGroup> group_;
  std::mutex mutex_;  // close against interrupt
  bool closed_ = false;
};

}  // namespace corvane::net
