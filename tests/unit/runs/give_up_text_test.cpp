#include "imap_service/runs/give_up_text.h"

#include <gtest/gtest.h>

namespace corvane::runs {
namespace {

// The text the user reads when a run gives up: the failed step's own words,
// then which side dropped and how far the run got.
TEST(GiveUpText, TellsTheUserWhichSideDroppedAndHowFarTheRunGot) {
  const Error lost = make_error("Failed to append message to target: Connection Lost", ErrorKind::Message)
                         .with_loss(ConnectionLoss::EndOfStream);
  const Error out = with_run_position(lost, {RunSide::Target, "imap.example.org", 1480, 3000});
  EXPECT_EQ(out.text, "Failed to append message to target: Connection Lost (target imap.example.org; 1480 of 3000 copied)");
  EXPECT_EQ(out.loss, ConnectionLoss::EndOfStream);
  EXPECT_EQ(out.kind, ErrorKind::Message);

  const Error reset = make_error("Connection reset by peer").with_loss(ConnectionLoss::Reset);
  EXPECT_EQ(with_run_position(reset, {RunSide::Source, "mail.example.com", 0, 12, "exported"}).text,
            "Connection reset by peer (source mail.example.com; 0 of 12 exported)");

  // A refusal over a standing connection reads as the failed step put it,
  // with nothing added.
  const Error quota = make_error("Failed to append message to target: No Response: [OVERQUOTA] Quota exceeded");
  EXPECT_EQ(with_run_position(quota, {RunSide::Target, "imap.example.org", 5, 9}).text, quota.text);
}

}  // namespace
}  // namespace corvane::runs
