// Against a real Secret Service (see with_private_keyring.sh).
#include <gtest/gtest.h>

#include "platform/secret/key_file_store.h"
#include "platform/secret/protector.h"
#include "platform/secret/secret_service_store.h"
#include "support/temp_folder.h"

namespace cs = corvane::secret;
using corvane::testing::TempFolder;

TEST(SecretService, KeepsOneKeyAndProtectsWithIt) {
  ASSERT_TRUE(cs::session_bus_available());
  cs::SecretServiceStore store;
  auto none = store.key(false);
  EXPECT_FALSE(none.ok());
  auto key = store.key(true);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(*cs::SecretServiceStore().key(false), *key);

  TempFolder data;
  auto& protector = cs::user_protector(data.path());
  auto sealed = protector.protect("refresh-token");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(sealed->rfind("keyring:", 0), 0u);
  // No key file is needed while the keyring answers.
  EXPECT_FALSE(std::filesystem::exists(data.path() / cs::KeyFileStore::kFileName));
  EXPECT_EQ(*cs::user_protector(data.path()).unprotect(*sealed), "refresh-token");

  // Only a protector that reaches the keyring opens it.
  auto file_only = cs::key_file_protector(data.path());
  EXPECT_FALSE(file_only->unprotect(*sealed).ok());
}
