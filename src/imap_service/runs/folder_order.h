#pragma once
// Which of a run's mail folders the walk takes, and in which order, by what
// the source's LIST says they are for. A folder marked \All (Gmail's
// "[Gmail]/All Mail") holds every message of the other folders once more,
// and Gmail's \Important and \Flagged ("Starred") folders hold copies of
// messages that sit in INBOX or a folder of the user's as well.
#include <string>
#include <vector>

#include "imap_service/runs/message_source.h"

namespace corvane::runs {

struct FolderOrder {
  // The run's folders in the order the walk takes them.
  std::vector<std::string> folders;
  // The folders marked \All that were left out, in the run's order.
  std::vector<std::string> left_out;
};

// A folder marked \All is left out when a folder whose messages it repeats
// is among the run's: any other mail folder but those marked \Trash or
// \Junk (which it leaves out too); virtual folders, bare levels and the
// folders marked \All count for nothing. Chosen alone it is taken. With
// `remove_duplicates` INBOX goes first, then the user's other folders, then
// those marked \Important or \Flagged, then those marked \All, each group
// in the run's order, so a message that sits in several is kept where the
// user keeps it. The roles are those of the first entry of `listing` of
// each name; a name not listed has none.
FolderOrder order_run_folders(const std::vector<std::string>& folders, const std::vector<FolderEntry>& listing,
                              bool remove_duplicates);

// Whether the run's folders hold more than one mail folder, so that
// order_run_folders may change them and the folder list is worth asking for.
bool several_mail_folders(const std::vector<std::string>& folders);

}  // namespace corvane::runs
