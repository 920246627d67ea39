// seal_text and unseal_text through the dispatcher, with the key in a file of
// a private data folder (no session bus, so no keyring is touched).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
using fs_path = std::filesystem::path;

// Calls the commands the way a page would, through the dispatcher's call table. The members are
// declared in the order they depend on each other: the app is built from the shell and the data
// folder's path, and the dispatcher from the app. Moving one above what it uses would hand it an
// object that is not built yet.
class SealedText : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. Both variables are set because a session bus can
  // also be found by its socket in the runtime folder, so that folder is pointed at a path that is
  // not there. They hold for the whole process.
  static void SetUpTestSuite() {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent/corvane-runtime", 1);
  }

  // Turns the callback answer into a return value. The 10 s limit makes a command that does not
  // answer a rejected reply with its own text, so the test fails instead of hanging.
  CommandReply call(const std::string& name, json args) {
    std::promise<CommandReply> answered;
    auto reply = answered.get_future();
    dispatcher.handle_call({name, std::move(args), "main", [&](CommandReply r) { answered.set_value(std::move(r)); }});
    if (reply.wait_for(10s) != std::future_status::ready) return CommandReply::rejection("no answer");
    return reply.get();
  }

  // Uses EXPECT since an ASSERT needs a function that returns void. The reply text is JSON, a
  // quoted string, and is parsed to get the bare sealed form.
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
    // An empty text is found at position 0 of any string, so the search would fail for it without
    // saying anything about the sealing.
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
  // The new letter differs from the old one in both cases: an A becomes a B, anything else an A.
  changed[mid] = changed[mid] == 'A' ? 'B' : 'A';
  for (const std::string& bad : {changed, std::string("secret"), std::string("zentaro-corvane-sealed:"),
                                 std::string("zentaro-corvane-sealed:file:bm90IHNlYWxlZA=="), sealed.substr(0, 30)}) {
    CommandReply r = call("unseal_text", {{"sealed", bad}});
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_EQ(r.text, "The stored value cannot be unsealed") << bad;
  }
  // A missing argument is refused before any sealing, with a text that names the key.
  EXPECT_EQ(call("seal_text", json::object()).text,
            "invalid args `text` for command `seal_text`: command seal_text missing required key text");
}

TEST_F(SealedText, ANamedPipeInPlaceOfTheKeyFileIsRefusedAtOnceWithAClearText) {
  // A sealed form to open: opening needs the key too.
  const std::string sealed = seal("secret");
  // A data folder whose key file is a named pipe, with its own protector.
  testing::TempFolder other;
  const fs_path other_key = other.path() / "protection.key";
  ASSERT_EQ(::mkfifo(other_key.c_str(), 0600), 0);
  App other_app{shell, Settings{}, other.path()};
  Dispatcher other_dispatcher{other_app, application_command_table()};

  auto call_other = [&](const std::string& name, json args) {
    std::promise<CommandReply> answered;
    auto reply = answered.get_future();
    other_dispatcher.handle_call(
        {name, std::move(args), "main", [&](CommandReply r) { answered.set_value(std::move(r)); }});
    if (reply.wait_for(10s) != std::future_status::ready) {
      ::close(::open(other_key.c_str(), O_WRONLY | O_NONBLOCK));  // lets a held reader go
      // The callback refers to the promise on this frame, so the frame is left only once the
      // answer has come.
      reply.wait();
      return CommandReply::rejection("no answer");
    }
    return reply.get();
  };
  // One limit covers both commands: a single one held by the pipe until the 10 s wait ran out
  // would already break the 5 s.
  const auto start = std::chrono::steady_clock::now();
  const CommandReply sealing = call_other("seal_text", {{"text", "secret"}});
  EXPECT_FALSE(sealing.ok);
  EXPECT_EQ(sealing.text.rfind("The value cannot be sealed: no protection key: ", 0), 0u) << sealing.text;
  EXPECT_NE(sealing.text.find("key file " + other_key.string() +
                              " is a named pipe, not a regular file; it is left in place and nothing is sealed or "
                              "opened with it"),
            std::string::npos)
      << sealing.text;
  const CommandReply unsealing = call_other("unseal_text", {{"sealed", sealed}});
  EXPECT_FALSE(unsealing.ok);
  // The pipe is named only when sealing; opening keeps its one text, although the sealed form
  // itself is sound.
  EXPECT_EQ(unsealing.text, "The stored value cannot be unsealed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(std::filesystem::is_fifo(other_key)) << "left in place";
}

}  // namespace
}  // namespace corvane
