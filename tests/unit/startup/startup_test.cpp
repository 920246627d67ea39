// The start-up task, the tray menu and the second-start callback against the
// recording shell.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lib/second_start.h"
#include "lib/start_args.h"
#include "lib/startup_task.h"
#include "lib/tray_menu.h"
#include "support/recording_shell.h"

namespace corvane {
namespace {

using Ops = std::vector<std::string>;
using Windows = std::set<std::string>;

struct Fixture {
  Settings settings() {
    Settings s;
    s.product_url = "https://product.example/page";
    return s;
  }
  // app is built from shell, so shell has to be declared first. main is not visible to begin with:
  // the autostart test ends with no visible window although no operation hides main.
  testing::RecordingShell shell{{"main", "splash", "welcome"}, {"splash"}};
  App app{shell, settings(), std::filesystem::path("/tmp/corvane-startup-test")};

  // A timer that records the delay and runs the work at once.
  std::vector<std::chrono::milliseconds> delays;
  // The tray result is copied into the step, and {} stands for success. The after step keeps a
  // pointer to this fixture, so the steps must not outlive it.
  StartupSteps steps(Status tray) {
    StartupSteps s;
    s.build_tray = [tray] { return tray; };
    // Running the work inside the call lets a test check the final windows as soon as startup_task
    // returns, without waiting out the real delay.
    s.after = [this](std::chrono::milliseconds d, std::function<void()> fn) {
      delays.push_back(d);
      fn();
    };
    return s;
  }
};

// main is shown before the other two windows close, and it is shown without being focused.
TEST(StartupTask, NormalStartShowsMainAfterThreeSecondsAndHidesTheRest) {
  Fixture f;
  startup_task(f.app, false, f.steps({}));
  EXPECT_EQ(f.delays, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(3000)}));
  EXPECT_EQ(f.shell.window_ops(), (Ops{"show main", "close splash", "close welcome"}));
  EXPECT_EQ(f.shell.visible_windows(), (Windows{"main"}));
  EXPECT_EQ(f.shell.focused_window(), std::nullopt);
}

// With a tray icon in place main stays hidden, the timer is not used and only the two start
// windows close.
TEST(StartupTask, AutostartGoesToTheTrayAtOnce) {
  Fixture f;
  startup_task(f.app, true, f.steps({}));
  EXPECT_TRUE(f.delays.empty());
  EXPECT_EQ(f.shell.window_ops(), (Ops{"close splash", "close welcome"}));
  EXPECT_TRUE(f.shell.visible_windows().empty());
  EXPECT_TRUE(f.app.tray_shown());
}

// An autostart counts on the tray icon to bring main back later, so when the icon cannot be built
// main is shown instead.
TEST(StartupTask, AutostartWithoutATrayShowsMain) {
  Fixture f;
  startup_task(f.app, true, f.steps(make_error("no tray host")));
  EXPECT_EQ(f.shell.visible_windows(), (Windows{"main"}));
  EXPECT_FALSE(f.app.tray_shown()) << "minimize_to_tray must not hide a window that nothing can bring back";
}

TEST(StartupTask, NoTrayStillSettlesTheWindowsOfANormalStart) {
  Fixture f;
  startup_task(f.app, false, f.steps(make_error("no tray host")));
  EXPECT_EQ(f.shell.window_ops(), (Ops{"show main", "close splash", "close welcome"}));
}

// The error from this step is not allowed to end the start, so main still appears. The counter
// shows that the step really ran, and ran once.
TEST(StartupTask, SchedulerFailureDoesNotStopTheStart) {
  Fixture f;
  auto steps = f.steps({});
  int calls = 0;
  steps.init_scheduled_jobs = [&calls](App&) -> Status {
    ++calls;
    return make_error("scheduler did not start");
  };
  startup_task(f.app, false, steps);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(f.shell.visible_windows(), (Windows{"main"}));
}

// The flag must be a whole argument in exactly this spelling. The first argument is looked at too,
// as the list that holds nothing else shows.
TEST(StartArgs, AutostartFlagIsExactAnywhere) {
  EXPECT_TRUE(is_autostart({"/usr/bin/zentaro-corvane", "--autostart"}));
  EXPECT_TRUE(is_autostart({"/usr/bin/zentaro-corvane", "x", "--autostart", "y"}));
  EXPECT_TRUE(is_autostart({"--autostart"}));
  EXPECT_FALSE(is_autostart({"/usr/bin/zentaro-corvane"}));
  EXPECT_FALSE(is_autostart({"/usr/bin/zentaro-corvane", "--Autostart"}));
  EXPECT_FALSE(is_autostart({"/usr/bin/zentaro-corvane", "--autostart=1"}));
  EXPECT_FALSE(is_autostart({"/usr/bin/zentaro-corvane", " --autostart"}));
}

// Item names are case-sensitive, and an unknown one adds no window operation, so the count stays
// at 2. quit opens the product_url of the settings and exits with code 0.
TEST(TrayMenu, ShowQuitAndUnknownItems) {
  Fixture f;
  handle_tray_menu(f.app, "show");
  EXPECT_EQ(f.shell.window_ops(), (Ops{"show main", "focus main"}));
  handle_tray_menu(f.app, "Show");
  handle_tray_menu(f.app, "");
  EXPECT_EQ(f.shell.window_ops().size(), 2u);
  EXPECT_EQ(f.shell.exit_code(), std::nullopt);
  handle_tray_menu(f.app, "quit");
  EXPECT_EQ(f.shell.opened_urls(), (std::vector<std::string>{"https://product.example/page"}));
  EXPECT_EQ(f.shell.exit_code(), 0);
}

TEST(TrayMenu, QuitExitsEvenWhenTheBrowserCannotOpen) {
  Fixture f;
  f.shell.set_open_url_error("No such file or directory (os error 2)");
  handle_tray_menu(f.app, "quit");
  EXPECT_EQ(f.shell.exit_code(), 0);
}

// The payload is a JSON array of the whole command line, program name included.
TEST(SecondStart, ArgumentsReachThePagesAndNoWindowMoves) {
  Fixture f;
  on_second_instance(f.app, {"/usr/bin/zentaro-corvane", "zentaro-corvane://auth?code=x", "b"});
  auto events = f.shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "deep-link://fallback");
  EXPECT_EQ(events[0].payload_json, R"(["/usr/bin/zentaro-corvane","zentaro-corvane://auth?code=x","b"])");
  EXPECT_TRUE(f.shell.window_ops().empty());
}

// The arguments always reach the pages. A plain second start brings the
// main window back only where no tray icon could: with an icon the window
// stays as it is, and a start that carries arguments (a deep link) never
// moves a window.
TEST(SecondStart, PlainStartWithoutATrayIconPresentsMain) {
  // An empty argument list counts as a plain start, just like the program name alone. An empty
  // string after the name is an argument, so that start moves no window even without a tray icon.
  struct Case {
    bool tray_shown;
    std::vector<std::string> args;
    Ops ops;
  } cases[] = {
      {false, {"/usr/bin/zentaro-corvane"}, {"show main", "focus main"}},
      {false, {}, {"show main", "focus main"}},
      {false, {"/usr/bin/zentaro-corvane", "zentaro-corvane://auth?code=x"}, {}},
      {false, {"/usr/bin/zentaro-corvane", ""}, {}},
      {true, {"/usr/bin/zentaro-corvane"}, {}},
      {true, {"/usr/bin/zentaro-corvane", "--autostart"}, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.app.set_tray_shown(c.tray_shown);
    on_second_instance(f.app, c.args);
    auto events = f.shell.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "deep-link://fallback");
    EXPECT_EQ(events[0].payload_json, nlohmann::json(c.args).dump());
    EXPECT_EQ(f.shell.window_ops(), c.ops) << "tray " << c.tray_shown << ", " << c.args.size() << " arguments";
  }
}

}  // namespace
}  // namespace corvane
