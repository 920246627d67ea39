/*
 * Runs the first pass over the folders one by one, recording a refused EXAMINE in that folder's
 * outcome and going on.
 */
#include "imap_service/runs/message_source.h"

namespace corvane::runs {

std::vector<imap::FolderSearchOutcome> MessageSource::examine_and_search(const std::vector<imap::FolderSearch>& folders) {
  std::vector<imap::FolderSearchOutcome> out;
  out.reserve(folders.size());
  for (const imap::FolderSearch& f : folders) {
    imap::FolderSearchOutcome outcome;
    if (Status opened = examine(f.folder); !opened) {
      outcome.opened = opened.failure();
    } else {
      outcome.uids = uid_search(f.criteria);
      // Read after the search, since a source may take the EXAMINE answer only with the next
      // command.
      outcome.uid_validity = uid_validity();
    }
    out.push_back(std::move(outcome));
  }
  return out;
}

}  // namespace corvane::runs
