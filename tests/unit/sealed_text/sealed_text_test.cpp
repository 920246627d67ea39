// seal_text and unseal_text through the dispatcher, with the key in a file of
// a private data folder (no session bus, so no keyring is touched).
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include <nlohmann/json.hpp>

#include "lib/application_commands.h"
#include "lib/dispatcher.h"
#include "support/recording_shell.h"
#include "support/temp_folder.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class SealedText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent/corvane-runtime", 1);
  }

  CommandReply call(const std::string& name, json args) {
    std::promise<CommandReply> answered;
    auto reply = answered.get_future();
    dispatcher.handle_call({name, std::move(args), "main", [&](CommandReply r) { answered.set_value(std::move(r)); }});
    if (reply.wait_for(10s) != std::future_status::ready) return CommandReply::rejection("no answer");
    return reply.get();
  }

  std::string seal(const std::string& text) {
    CommandReply r = call("seal_text", {{"text", text}});
    EXPECT_TRUE(r.ok) << r.text;
    return json::parse(r.text).get<std::string>();
  }

  testing::TempFolder data;
  testing::RecordingShell shell;
  App app{shell, Settings{}, data.path()};
  Dispatcher dispatcher{app, application_command_table()};
};

TEST_F(SealedText, RoundTripsAndKeepsTheTextOutOfTheSealedForm) {
  for (const std::string& text : {std::string(R"({"gmail":{"password":"hunter2"}})"), std::string(""),
                                 std::string("Grüße \"quoted\"\n\ttab")}) {
    std::string sealed = seal(text);
    EXPECT_EQ(sealed.rfind("zentaro-corvane-sealed:", 0), 0u) << sealed;
    if (!text.empty()) {
      EXPECT_EQ(sealed.find(text), std::string::npos);
    }
    EXPECT_NE(seal(text), sealed) << "a fresh nonce for every seal";
    CommandReply r = call("unseal_text", {{"sealed", sealed}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(json::parse(r.text), text);
  }
}

TEST_F(SealedText, WhatCannotBeUnsealedIsRefusedWithOneText) {
  std::string sealed = seal("secret");
  std::string changed = sealed;
  const std::size_t mid = changed.size() / 2 + 10;
  changed[mid] = changed[mid] == 'A' ? 'B' : 'A';
  for (const std::string& bad : {changed, std::string("secret"), std::string("zentaro-corvane-sealed:"),
                                 std::string("zentaro-corvane-sealed:file:bm90IHNlYWxlZA=="), sealed.substr(0, 30)}) {
    CommandReply r = call("unseal_text", {{"sealed", bad}});
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_EQ(r.text, "The stored value cannot be unsealed") << bad;
  }
  EXPECT_EQ(call("seal_text", json::object()).text,
            "invalid args `text` for command `seal_text`: command seal_text missing required key text");
}

}  // namespace
}  // namespace corvane
