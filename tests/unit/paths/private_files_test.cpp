/*
 * Builds small trees in a temporary folder, runs the permission functions on them and reads the
 * resulting modes back from the file system. The functions return an empty string on success and
 * an error text otherwise. Private means 0700 for folders and 0600 for files. The tests set wide
 * modes first where they need to see a mode narrowed or left alone.
 */
#include "platform/paths/private_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using corvane::paths::make_private_file;
using corvane::paths::make_private_folder;
using corvane::paths::restrict_tree;

namespace {

// The process id in the name keeps test processes that run side by side apart. The constructor
// clears what an earlier run with the same id may have left.
struct TempFolder {
  fs::path path = fs::temp_directory_path() / ("corvane-private-" + std::to_string(getpid()));
  TempFolder() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  // remove_all deletes symbolic links themselves and does not go into their targets.
  ~TempFolder() { fs::remove_all(path); }
};

// lstat reports on a link itself, not on its target. The mask 07777 also keeps the set-id and
// sticky bits, so a stray one fails the comparison.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next step.
void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

}  // namespace

TEST(PrivateFiles, FoldersAndFilesOfAnEarlierBuildAreNarrowedWhereTheyStand) {
  TempFolder tmp;
  fs::path data = tmp.path / "com.zentaro.corvane";
  fs::create_directories(data / "logs");
  fs::create_directories(data / "webview" / "localstorage");
  write(data / "schedules.json", "{}");
  write(data / "logs" / "Zentaro-Corvane.log", "x");
  write(data / "webview" / "localstorage" / "app.sqlite3", "x");
  // Modes are set outright because those given at creation depend on the umask of whoever runs the
  // tests.
  for (auto p : {data, data / "logs", data / "webview", data / "webview" / "localstorage"}) fs::permissions(p, fs::perms(0755));
  for (auto p : {data / "schedules.json", data / "logs" / "Zentaro-Corvane.log"}) fs::permissions(p, fs::perms(0644));

  EXPECT_EQ(restrict_tree(data), "");

  for (auto p : {data, data / "logs", data / "webview", data / "webview" / "localstorage"}) EXPECT_EQ(mode_of(p), 0700u) << p;
  for (auto p : {data / "schedules.json", data / "logs" / "Zentaro-Corvane.log",
                 data / "webview" / "localstorage" / "app.sqlite3"})
    EXPECT_EQ(mode_of(p), 0600u) << p;
}

TEST(PrivateFiles, LinksAreNeitherFollowedNorChanged) {
  TempFolder tmp;
  fs::path outside = tmp.path / "outside";
  fs::create_directories(outside);
  write(outside / "other.txt", "x");
  fs::permissions(outside, fs::perms(0755));
  fs::permissions(outside / "other.txt", fs::perms(0644));
  fs::path data = tmp.path / "data";
  fs::create_directories(data);
  fs::create_symlink(outside, data / "linked-folder");
  fs::create_symlink(outside / "other.txt", data / "linked-file");

  // Links inside the tree are passed over without an error, and the targets keep their wide modes.
  EXPECT_EQ(restrict_tree(data), "");
  EXPECT_EQ(mode_of(outside), 0755u);
  EXPECT_EQ(mode_of(outside / "other.txt"), 0644u);

  // A folder or log file that is a planted link is refused, not written through.
  EXPECT_NE(make_private_folder(data / "linked-folder"), "");
  EXPECT_NE(make_private_file(data / "linked-file"), "");
  EXPECT_EQ(mode_of(outside), 0755u);
  EXPECT_EQ(mode_of(outside / "other.txt"), 0644u);
}

TEST(PrivateFiles, NewFoldersAndFilesArePrivate) {
  TempFolder tmp;
  // None of the three levels exists yet, so the parents made on the way must come out private too.
  fs::path logs = tmp.path / "a" / "b" / "logs";
  ASSERT_EQ(make_private_folder(logs), "");
  EXPECT_EQ(mode_of(tmp.path / "a"), 0700u);
  EXPECT_EQ(mode_of(logs), 0700u);
  ASSERT_EQ(make_private_file(logs / "x.log"), "");
  EXPECT_EQ(mode_of(logs / "x.log"), 0600u);
  // A tree that is not there counts as success, as there is nothing to narrow.
  EXPECT_EQ(restrict_tree(tmp.path / "missing"), "");
}

// A missing Downloads folder is made for its user; one that exists keeps the
// mode its user gave it, and a file in its place is an error, not a folder.
TEST(PrivateFiles, MissingFoldersAreMadePrivateAndExistingOnesKeepTheirMode) {
  using corvane::paths::create_missing_folders;
  TempFolder tmp;
  fs::path nested = tmp.path / "home" / "Downloads" / "mail";
  EXPECT_EQ(create_missing_folders(nested), "");
  for (auto p : {tmp.path / "home", tmp.path / "home" / "Downloads", nested}) EXPECT_EQ(mode_of(p), 0700u) << p;

  fs::path shared = tmp.path / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms(0755));
  EXPECT_EQ(create_missing_folders(shared), "");
  EXPECT_EQ(mode_of(shared), 0755u);

  write(tmp.path / "plain-file", "x");
  // The second path has a plain file as its parent, which gives the same system error as the file
  // itself.
  for (auto p : {tmp.path / "plain-file", tmp.path / "plain-file" / "below"}) {
    std::string err = create_missing_folders(p);
    // rfind with position 0 tests for a prefix, so the message may go on after the error number.
    EXPECT_EQ(err.rfind("cannot create " + p.string() + ": Not a directory (os error 20)", 0), 0u) << err;
  }
}
