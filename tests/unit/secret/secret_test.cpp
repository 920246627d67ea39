/*
 * Checks how secrets are kept, from the cipher up: bytes sealed under a key, the key held in a
 * file of a data folder, and protectors that join the two and mark their texts with the store the
 * key came from. The key file tests work in temporary folders and put damaged files, pipes,
 * sockets, folders and links where the key belongs, to see that these stay as they are. The last
 * test takes the session bus away through the environment, which stays changed for the rest of the
 * process, and expects the key file to be used instead.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>

#include "platform/secret/aes_gcm.h"
#include "platform/secret/key_file_store.h"
#include "platform/secret/protector.h"
#include "platform/secret/secret_service_store.h"
#include "support/temp_folder.h"

namespace cs = corvane::secret;
namespace fs = std::filesystem;
using corvane::testing::TempFolder;

namespace {

// Keeps each protector until the process ends, so the returned reference stays good after the
// call. The vector holds pointers: when it grows, the protectors themselves do not move and
// earlier references still hold.
cs::Protector& file_protector(const fs::path& folder) {
  static std::vector<std::unique_ptr<cs::Protector>> kept;
  kept.push_back(cs::key_file_protector(folder));
  return *kept.back();
}

}  // namespace

TEST(AesGcm, SealedValuesOpenOnlyUnchangedWithTheirKey) {
  const auto key = *cs::random_key();
  const auto other = *cs::random_key();
  const std::string plain = R"({"pass":"hunter2"})";
  const auto a = *cs::seal(key, plain, "ctx");
  const auto b = *cs::seal(key, plain, "ctx");
  EXPECT_NE(a, b);  // a fresh nonce each time
  EXPECT_EQ(a.find("hunter2"), std::string::npos);
  EXPECT_EQ(*cs::open(key, a, "ctx"), plain);
  EXPECT_FALSE(cs::open(other, a, "ctx").ok());
  // The context is not stored as a hint but is part of the check: the right key with another
  // context opens nothing.
  EXPECT_FALSE(cs::open(key, a, "other").ok());
  std::string changed = a;
  // One flipped bit is enough for the whole value to be refused; no partly opened text comes back.
  changed[14] ^= 1;
  EXPECT_FALSE(cs::open(key, changed, "ctx").ok());
  EXPECT_FALSE(cs::open(key, a.substr(0, 20), "ctx").ok());
}

TEST(KeyFileStore, CreatesOneUserOnlyKeyAndNeverReplacesIt) {
  TempFolder tmp;
  const fs::path folder = tmp.path() / "data";
  cs::KeyFileStore store(folder);
  // With false the store only reads, so a folder without a key file is an error. The same store
  // then makes the folder and the file when asked with true.
  EXPECT_FALSE(store.key(false).ok());
  const auto key = store.key(true);
  ASSERT_TRUE(key) << key.error();
  struct stat st {};
  ASSERT_EQ(::stat((folder / cs::KeyFileStore::kFileName).c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A new store on the same folder must give the same key, which shows that it comes from the file
  // and not from the first object.
  EXPECT_EQ(*cs::KeyFileStore(folder).key(true), *key);

  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // next line reads it.
  std::ofstream(folder / cs::KeyFileStore::kFileName) << "damaged";
  // Leave to create does not cover a damaged file: a new key in its place would make everything
  // sealed with the old one impossible to open.
  EXPECT_FALSE(cs::KeyFileStore(folder).key(true).ok());
  std::ifstream in(folder / cs::KeyFileStore::kFileName);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "damaged");
}

TEST(KeyFileStore, WhatIsNoRegularFileIsRefusedAtOnceAndLeftInPlace) {
  // `what` labels the case, while `kind` is the wording expected in the error. They differ for
  // links, where the kind is that of the target. `make` gets a second folder so that a link can
  // end outside the data folder.
  struct Case {
    const char* what;
    const char* kind;
    std::function<void(const fs::path& file, const fs::path& elsewhere)> make;
  };
  const Case cases[] = {
      {"a named pipe", "a named pipe", [](const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a folder", "a folder", [](const fs::path& file, const fs::path&) { fs::create_directories(file / "inside"); }},
      {"a socket", "a socket",
       [](const fs::path& file, const fs::path&) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         // The address holds the path in a small fixed array. The strict comparison leaves room
         // for the closing zero that strcpy writes.
         ASSERT_LT(file.string().size(), sizeof addr.sun_path);
         std::strcpy(addr.sun_path, file.c_str());
         // Binding makes the socket's file, which stays after the descriptor is closed.
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(fd);
       }},
      {"a link to a device", "a device", [](const fs::path& file, const fs::path&) { fs::create_symlink("/dev/zero", file); }},
      // A link is followed, as for the state files; where it ends decides.
      {"a link to a named pipe", "a named pipe",
       [](const fs::path& file, const fs::path& elsewhere) {
         ASSERT_EQ(::mkfifo((elsewhere / "pipe").c_str(), 0600), 0);
         fs::create_symlink(elsewhere / "pipe", file);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp, elsewhere;
    const fs::path file = tmp.path() / cs::KeyFileStore::kFileName;
    c.make(file, elsewhere.path());
    // symlink_status looks at the link and not at its target, so a link replaced by a regular file
    // would show in the comparison after the loop.
    const auto before = fs::symlink_status(file).type();
    for (const bool create : {true, false}) {
      // A reader held by a named pipe would hold this test: bounded here.
      auto reading = std::async(std::launch::async, [&] { return cs::KeyFileStore(tmp.path()).key(create); });
      if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));  // lets the held reader go
        reading.wait();
        FAIL() << "reading the key blocked";
      }
      const auto key = reading.get();
      ASSERT_FALSE(key.ok());
      EXPECT_EQ(key.error(), "key file " + file.string() + " is " + c.kind +
                                 ", not a regular file; it is left in place and nothing is sealed or opened with it");
    }
    EXPECT_EQ(fs::symlink_status(file).type(), before) << "never replaced";
  }
}

TEST(KeyFileStore, AKeyFileBehindALinkIsRead) {
  TempFolder tmp, elsewhere;
  const auto key = cs::KeyFileStore(elsewhere.path()).key(true);
  ASSERT_TRUE(key) << key.error();
  fs::create_symlink(elsewhere.path() / cs::KeyFileStore::kFileName, tmp.path() / cs::KeyFileStore::kFileName);
  // Asked with true, the store must still follow the link and not make a key of its own.
  const auto through_link = cs::KeyFileStore(tmp.path()).key(true);
  ASSERT_TRUE(through_link) << through_link.error();
  EXPECT_EQ(*through_link, *key);
  EXPECT_TRUE(fs::is_symlink(tmp.path() / cs::KeyFileStore::kFileName));
}

TEST(Protector, ProtectedTextsNameTheirStoreAndOpenOnlyForTheSameKey) {
  TempFolder tmp;
  auto& protector = file_protector(tmp.path());
  const auto sealed = protector.protect("refresh-token-1234");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(sealed->rfind("file:", 0), 0u);
  EXPECT_EQ(sealed->find("refresh-token-1234"), std::string::npos);
  EXPECT_EQ(*protector.unprotect(*sealed), "refresh-token-1234");
  EXPECT_EQ(*file_protector(tmp.path()).unprotect(*sealed), "refresh-token-1234");

  TempFolder elsewhere;
  EXPECT_FALSE(file_protector(elsewhere.path()).unprotect(*sealed).ok());
  // The first 5 characters are "file:", so this is the same sealed content under the name of
  // another store. The name decides which key is used and is not skipped.
  EXPECT_FALSE(protector.unprotect("keyring:" + sealed->substr(5)).ok());
  EXPECT_FALSE(protector.unprotect("file:not base64").ok());
  EXPECT_FALSE(protector.unprotect("plain").ok());
}

TEST(SecretService, FailsFastWithoutASessionBus) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  TempFolder runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  EXPECT_FALSE(cs::session_bus_available());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(cs::SecretServiceStore().key(true).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  // The user's protector then falls back to the key file in the data folder.
  TempFolder data;
  // No caller chooses the store here; the "file:" mark on the result shows which one was taken.
  auto sealed = cs::user_protector(data.path()).protect("pw");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(sealed->rfind("file:", 0), 0u);
  EXPECT_TRUE(fs::exists(data.path() / cs::KeyFileStore::kFileName));
}
