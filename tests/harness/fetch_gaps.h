#pragma once
// Answers that leave messages out although their UID FETCH ends OK, for the
// runs' end-to-end tests over an INBOX of six messages and a Sent of two:
// a UID left out of the answer, a record sent without its body, and both
// with the bodies fetched one at a time after screening. Each case says
// what the run's reply says after the run's name.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "answering_imap_server.h"

namespace corvane::testing {

struct FetchGaps {
  const char* what;
  std::set<std::uint32_t> left_out, bodiless;  // UIDs, in every folder
  bool screening;                              // removeDuplicates on
  std::string missing;                         // the reply, after "Export" or "Migration"

  AnsweringOptions options(std::map<std::string, std::vector<ServedMessage>> folders) const {
    return AnsweringOptions{.capabilities = "IMAP4rev1 LITERAL+",
                            .folders = std::move(folders),
                            .left_out = left_out,
                            .bodiless = bodiless};
  }
  // The bytes of the messages of a folder the server did send, in UID order.
  std::vector<std::string> sent(const std::vector<ServedMessage>& folder) const {
    std::vector<std::string> out;
    for (std::uint32_t uid = 1; uid <= folder.size(); ++uid) {
      if (!left_out.count(uid) && !bodiless.count(uid)) out.push_back(folder[uid - 1].bytes);
    }
    return out;
  }
};

inline const std::vector<FetchGaps>& fetch_gap_cases() {
  static const std::vector<FetchGaps> cases = {
      {"left out of the answer", {3}, {}, false,
       " finished, but 1 of 8 messages was not copied: the server sent no body for UID 3 in INBOX"},
      {"a record without its body", {}, {5}, false,
       " finished, but 1 of 8 messages was not copied: the server sent no body for UID 5 in INBOX"},
      {"two gaps, fetched one by one after screening", {4}, {6}, true,
       " finished, but 2 of 8 messages were not copied: the server sent no body for UID 4 in INBOX"},
  };
  return cases;
}

}  // namespace corvane::testing
