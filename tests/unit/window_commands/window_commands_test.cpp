/*
 * Runs the window commands against a recording shell and compares what it recorded: the order of
 * operations, the windows left visible, the focus and the exit code. Each test builds a shell and
 * an App on top of it, calls command functions, most of them with the label of the calling window,
 * and then reads the shell. The record grows over the life of a shell, so a test that calls
 * several commands compares the accumulated list.
 */
#include "lib/window_commands.h"

#include <gtest/gtest.h>

#include "support/recording_shell.h"

namespace corvane {
namespace {

using Ops = std::vector<std::string>;
using Windows = std::set<std::string>;

// The shell must be declared before app: members are built in declaration order, and the
// initializer of app uses shell. The first set holds the windows that exist, the second those
// visible at the start.
struct Fixture {
  explicit Fixture(Windows visible = {"splash"}) : shell({"main", "splash", "welcome"}, std::move(visible)) {}
  Settings settings() {
    Settings s;
    s.product_url = "https://product.example/page";
    return s;
  }
  testing::RecordingShell shell;
  App app{shell, settings(), std::filesystem::path("/tmp/corvane-data-test")};
};

TEST(WindowCommands, StartAppFromWelcomeShowsAndFocusesMainAndHidesWelcome) {
  Fixture f({"welcome"});
  start_app(f.app, "welcome");
  EXPECT_EQ(f.shell.window_ops(), (Ops{"show main", "focus main", "close welcome"}));
  EXPECT_EQ(f.shell.visible_windows(), (Windows{"main"}));
  EXPECT_EQ(f.shell.focused_window(), "main");
}

TEST(WindowCommands, StartAppFromAnotherWindowClosesNothing) {
  // "Welcome" with a capital checks that the label is compared exactly; only "welcome" leads to a
  // close.
  for (std::string caller : {"main", "splash", "Welcome"}) {
    Fixture f({"splash"});
    start_app(f.app, caller);
    EXPECT_EQ(f.shell.window_ops(), (Ops{"show main", "focus main"})) << caller;
    EXPECT_EQ(f.shell.visible_windows(), (Windows{"main", "splash"})) << caller;
  }
}

TEST(WindowCommands, CloseSplashscreenShowsMainThenClosesTheCaller) {
  Fixture f({"splash"});
  close_splashscreen(f.app, "splash");
  EXPECT_EQ(f.shell.window_ops(), (Ops{"show main", "close splash"}));
  EXPECT_EQ(f.shell.visible_windows(), (Windows{"main"}));
  EXPECT_FALSE(f.shell.focused_window()) << "no focus for main";

  // Sent from main itself: main is shown, then hidden again by its own close.
  Fixture g(Windows{});
  close_splashscreen(g.app, "main");
  EXPECT_EQ(g.shell.window_ops(), (Ops{"show main", "close main"}));
  EXPECT_TRUE(g.shell.visible_windows().empty());
}

TEST(WindowCommands, MainMissingSkipsItsSteps) {
  // main is absent from the existing windows, so show and focus are left out while the caller is
  // still closed.
  testing::RecordingShell shell({"splash", "welcome"}, {"splash", "welcome"});
  App app(shell, Settings{});
  start_app(app, "welcome");
  close_splashscreen(app, "splash");
  EXPECT_EQ(shell.window_ops(), (Ops{"close welcome", "close splash"}));
}

TEST(WindowCommands, OneOperationOnTheCallingWindow) {
  Fixture f({"main"});
  // Without this, minimize_to_tray would record "minimize main" instead of "hide main".
  f.app.set_tray_shown(true);
  minimize_window(f.app, "main");
  // A minimized window still counts as visible; the hide that follows is what empties the set.
  EXPECT_EQ(f.shell.visible_windows(), (Windows{"main"}));
  minimize_to_tray(f.app, "main");
  EXPECT_TRUE(f.shell.visible_windows().empty());
  close_window(f.app, "welcome");
  EXPECT_EQ(f.shell.window_ops(), (Ops{"minimize main", "hide main", "close welcome"}));
  EXPECT_FALSE(f.shell.exit_code()) << "hiding or closing never ends the program";
}

TEST(WindowCommands, WithoutATrayIconMinimizeToTrayGoesToTheTaskBar) {
  Fixture f({"main"});
  minimize_to_tray(f.app, "main");
  EXPECT_EQ(f.shell.window_ops(), (Ops{"minimize main"}));
  EXPECT_EQ(f.shell.visible_windows(), (Windows{"main"})) << "the window must stay reachable";
}

TEST(WindowCommands, ExitOpensTheProductPageThenExitsWithZero) {
  Fixture f;
  exit_app(f.app);
  // Comparing the whole call list also fixes the order: the page is opened before the exit.
  EXPECT_EQ(f.shell.calls(), (Ops{"open_url https://product.example/page", "exit 0"}));

  Fixture g;
  g.shell.set_open_url_error("no browser");
  exit_app(g.app);
  EXPECT_EQ(g.shell.exit_code(), 0) << "a failing opener does not stop the exit";
}

TEST(WindowCommands, OpenLogFolderOpensTheDataFolderLogs) {
  Fixture f;
  EXPECT_TRUE(open_log_folder(f.app).ok());
  // The expected path is the data folder given to App in the fixture, with "logs" appended.
  EXPECT_EQ(f.shell.opened_folders(),
            (std::vector<std::filesystem::path>{"/tmp/corvane-data-test/logs"}));
  // This looks at the real file system, so building the App must not create the folder either.
  EXPECT_FALSE(std::filesystem::exists("/tmp/corvane-data-test/logs")) << "the folder is not created here";
}

TEST(WindowCommands, OpenLogFolderAnswersTheOpenersError) {
  Fixture f;
  f.shell.set_open_folder_error("No such file or directory (os error 2)");
  auto status = open_log_folder(f.app);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvane
