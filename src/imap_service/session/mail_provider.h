#pragma once
// The provider of an account, from case-sensitive substrings of its server
// text. The tests are independent: a text may satisfy several.
#include <string_view>

#include "imap_service/session/account_config.h"
#include "records/virtual_folder_id.h"

namespace corvane::session {

struct MailProvider {
  bool microsoft = false;  // "outlook" or "office365"
  bool google = false;     // "google" or "gmail"
  bool zoho = false;       // "zoho"

  static MailProvider of(std::string_view server);
};

using records::is_virtual_folder;

}  // namespace corvane::session
