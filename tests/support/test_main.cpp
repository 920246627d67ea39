// The main of every test program: SIGPIPE ignored as at the product's entry
// points, so a test that writes to a peer that went away sees the error.
#include <gtest/gtest.h>

#include "platform/runtime/process_signals.h"

int main(int argc, char** argv) {
  corvane::runtime::ignore_broken_pipes();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
