#pragma once
// Folder file names in a Thunderbird profile. Thunderbird finds a local
// folder's mbox under a name it derives from the folder's name: a name with a
// character it refuses (control characters and / \ : * ? " < > | ; #), one
// that begins with a dot or ends with a dot, a tilde or a space, or one of
// more than 55 UTF-16 units, it replaces by a cut name and a hash, so a file
// written under the plain name is never read and the folder shows no
// messages. Names it takes for its own files (*.msf, *.sbd, rules.dat, ...)
// it does not list as folders at all.
#include <string>
#include <string_view>

namespace ravelin {

// The most UTF-16 units of a folder file name that Thunderbird keeps.
inline constexpr std::size_t kThunderbirdNameUnits = 55;

// A name for the folder's file that Thunderbird keeps as it is and lists as a
// folder: refused characters become "_", leading dots and spaces and trailing
// dots, tildes and spaces are dropped, a name Thunderbird keeps for its own
// files gets a "_" at its end, and the name is cut on a character boundary so
// that with mark (" (incomplete)" for a file cut short) and " (n)" (for
// n > 0) it fits. An empty result is "_".
std::string thunderbird_file_name(std::string_view folder_name, unsigned n = 0, std::string_view mark = {});

}  // namespace ravelin
