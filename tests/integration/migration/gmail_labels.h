#pragma once
// A Gmail-like account in the private Dovecot: each message stands in INBOX
// or the user's labels, in "[Gmail]/Important" and "[Gmail]/Starred" as
// copies, and once more in "[Gmail]/All Mail", which Dovecot lists with
// Gmail's attributes ("[Gmail]" itself a bare \Noselect level). One message
// is archived (All Mail only); Trash is not in All Mail, as on Gmail.
#include <map>
#include <string>
#include <vector>

#include "dovecot_server.h"

namespace corvane::testing {

// The subjects of each folder, in UID order.
inline const std::map<std::string, std::vector<std::string>>& gmail_label_subjects() {
  static const std::map<std::string, std::vector<std::string>> folders = {
      {"INBOX", {"a", "b", "c"}},
      {"Work", {"d", "a"}},
      {"[Gmail]/All Mail", {"a", "b", "c", "d", "e", "s"}},
      {"[Gmail]/Important", {"a", "d"}},
      {"[Gmail]/Starred", {"b"}},
      {"[Gmail]/Sent Mail", {"s"}},
      {"[Gmail]/Trash", {"t"}},
  };
  return folders;
}

// Seeds the layout for `user`: one message (one Message-ID, the same bytes)
// per subject, in every folder that holds it.
inline void seed_gmail_labels(DovecotServer& dovecot, const DovecotUser& user) {
  std::map<std::string, std::string> bytes;
  for (const char* subject : {"a", "b", "c", "d", "e", "s", "t"}) bytes[subject] = make_test_message(subject);
  for (const auto& [folder, subjects] : gmail_label_subjects()) {
    std::vector<std::string> messages;
    for (const std::string& s : subjects) messages.push_back(bytes.at(s));
    dovecot.seed(user, folder, messages);
  }
}

// The subject of a message as make_test_message writes it.
inline std::string subject_of(const std::string& message) {
  const auto at = message.find("Subject: ");
  if (at == std::string::npos) return "";
  return message.substr(at + 9, message.find("\r\n", at) - at - 9);
}

}  // namespace corvane::testing
