#pragma once
// Folders and files that only their owner may read: folders 0700, files 0600.
// Used for the data folder, its logs/ and the web view's storage, which also
// hold what an earlier build left with wider modes.
#include <filesystem>
#include <string>

namespace corvane::paths {

// Creates the folder and its missing parents, new ones 0700; a folder that
// exists keeps its mode (the user's Downloads). Returns an error text, or "".
std::string create_missing_folders(const std::filesystem::path& folder);

// Creates the folder and its missing parents (new ones 0700) and makes the
// folder itself 0700. A folder that is a symbolic link or belongs to another
// user is refused. Returns an error text, or "".
std::string make_private_folder(const std::filesystem::path& folder);

// Creates the file if missing (0600, never through a symbolic link) and makes
// it 0600. Returns an error text, or "".
std::string make_private_file(const std::filesystem::path& file);

// Makes the folder 0700 and, below it, every folder of this user 0700 and
// every file of this user 0600. Symbolic links are not followed. A missing
// folder is left alone. Returns an error text for the first entry that could
// not be restricted, or "".
std::string restrict_tree(const std::filesystem::path& folder);

}  // namespace corvane::paths
