#pragma once
// The messages a run was to copy and did not: those the source held no body
// for (a UID the server's answer left out although the command ended OK, or
// a record without the message), and those the target cannot take (larger
// than it accepts). The walk over the source fills it when it
// has gone through every folder; the run's reply then says how many of how
// many were not copied, and why the first one (in folder order, then by
// UID) was not.
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::runs {

class PassedOverMessages {
 public:
  // The messages the run's first pass found.
  void found(std::uint32_t messages) { of_ = messages; }
  void message(std::string_view folder, std::uint32_t uid);
  // One the run passed over for `reason` ("the message UID 7 in INBOX is
  // …"), its own text.
  void message(std::string_view folder, std::uint32_t uid, std::string reason);

  // Those another lane of the same walk passed over, its folders taken as
  // after this one's.
  void add(const PassedOverMessages& lane);

  std::uint32_t count() const { return count_; }
  // "3 of 1000 messages were not copied: {why the first one was not}";
  // empty when every message was copied.
  std::string summary() const;

 private:
  std::uint32_t count_ = 0;
  std::uint32_t of_ = 0;
  std::string first_folder_;  // of the first one
  std::uint32_t first_uid_ = 0;
  std::string first_reason_;
};

}  // namespace corvane::runs
