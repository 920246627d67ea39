#include "imap_service/migration/in_flight_check.h"

#include <gtest/gtest.h>


namespace corvane::migration {
namespace {

TEST(InFlightCheck, ReadsTheMessageIdFieldOfTheHeaderSection) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"From: a@b\r\nMessage-ID: <x1@test>\r\n\r\nbody", "<x1@test>"},
      {"message-id:<x2@test>\nSubject: s\n\n", "<x2@test>"},
      {"MESSAGE-ID:\r\n  <folded@test>  \r\nX: y\r\n\r\n", "<folded@test>"},
      {"Subject: s\r\n\r\nMessage-ID: <in-the-body@test>\r\n", std::nullopt},
      {"Subject: s\r\n X-Message-ID: <continuation@test>\r\n\r\n", std::nullopt},
      {"X-Message-ID: <other@test>\r\n\r\n", std::nullopt},
      {"Message-ID:   \r\n\r\n", std::nullopt},
      {"Message-ID: <first@test>\r\nMessage-ID: <second@test>\r\n\r\n", "<first@test>"},
      {"Message-ID: <no-body@test>", "<no-body@test>"},
      {"", std::nullopt},
  };
  for (const auto& [message, want] : cases) EXPECT_EQ(header_message_id(message), want) << message;
}

}  // namespace
}  // namespace corvane::migration
