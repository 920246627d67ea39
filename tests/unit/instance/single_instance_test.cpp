// The single-instance guard over a real Unix socket in a private folder.
#include "platform/instance/single_instance.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

namespace corvane::instance {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed with all its content at the end. mkdtemp creates it
// with access for the owner only.
struct TempDir {
  TempDir() {
    // mkdtemp writes the chosen name over the six X characters, so it needs a buffer that can be
    // changed.
    std::string tmpl = (fs::temp_directory_path() / "corvane-instance-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // With an error code remove_all reports a failure instead of throwing, which would end the
    // program from inside a destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// Collects the starts handed to a guard. The callback keeps a pointer to this object, so the tests
// declare it before the claim and it is destroyed after it. The mutex lets the callback run on
// another thread than the test.
struct Received {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<StartRequest> starts;

  std::function<void(StartRequest)> callback() {
    return [this](StartRequest r) {
      std::lock_guard lock(mutex);
      starts.push_back(std::move(r));
      cv.notify_all();
    };
  }
  bool wait(std::size_t n) {
    std::unique_lock lock(mutex);
    // The condition is checked before sleeping, so a start that arrived earlier counts at once.
    // After five seconds without enough starts the result is false, and the test fails instead of
    // hanging.
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return starts.size() >= n; });
  }
};

TEST(SingleInstance, SecondStartHandsItsArgumentsToTheFirst) {
  TempDir dir;
  fs::path socket = dir.path / "instance.sock";
  Received first;
  auto claim = claim_instance(socket, {{"/bin/app"}, "/"}, first.callback());
  ASSERT_TRUE(claim.ok()) << claim.error();
  ASSERT_NE(claim->server, nullptr);
  EXPECT_FALSE(claim->handed_over);

  // The arguments travel unchanged, whatever characters they hold.
  std::vector<std::string> args = {"/usr/bin/zentaro-corvane", "zentaro-corvane://auth?code=a b&c=\"d\"",
                                   "line\nbreak", "", "ünïcödé"};
  // The second start passes a callback too, since each caller could become the guard, but here its
  // arguments go to the first.
  Received unused;
  auto second = claim_instance(socket, {args, "/home/u"}, unused.callback());
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(second->handed_over);
  EXPECT_EQ(second->server, nullptr);

  // The hand-over may return before the first instance's callback has run, so the list is read
  // only after this wait.
  ASSERT_TRUE(first.wait(1));
  EXPECT_EQ(first.starts[0].args, args);
  EXPECT_EQ(first.starts[0].cwd, "/home/u");
  // The socket is private to the user.
  struct stat st{};
  ASSERT_EQ(::stat(socket.c_str(), &st), 0);
  // 077 selects the permission bits of the group and of others; none of them may be set.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(SingleInstance, StaleSocketFileIsTakenOver) {
  TempDir dir;
  fs::path socket = dir.path / "instance.sock";
  {
    Received r;
    // This claim ends with the block and must take its socket file with it, because the bind below
    // fails on a path that exists.
    auto claim = claim_instance(socket, {{"/bin/app"}, "/"}, r.callback());
    ASSERT_TRUE(claim.ok());
    // A crashed instance leaves its socket file behind: simulate by binding
    // a socket that nobody listens on.
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket.c_str());
  // bind creates the file, but without listen a connection to it is refused, and closing the
  // descriptor does not remove the file.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(socket));

  Received r;
  auto claim = claim_instance(socket, {{"/bin/app"}, "/"}, r.callback());
  ASSERT_TRUE(claim.ok()) << claim.error();
  EXPECT_FALSE(claim->handed_over);
  EXPECT_NE(claim->server, nullptr);
}

TEST(SingleInstance, MalformedRequestsAreDroppedAndTheGuardKeepsServing) {
  TempDir dir;
  fs::path socket = dir.path / "instance.sock";
  Received first;
  auto claim = claim_instance(socket, {{"/bin/app"}, "/"}, first.callback());
  ASSERT_TRUE(claim.ok());
  // The requests are no JSON, arguments of the wrong type, a string in place of the list, a list
  // in place of the object, and an object cut off before its brace and line end.
  for (std::string junk : {std::string("not json\n"), std::string("{\"args\":[1,2]}\n"),
                           std::string("{\"args\":\"x\"}\n"), std::string("[]\n"), std::string("{\"args\":[\"x\"]")}) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    ::shutdown(fd, SHUT_WR);
    // The sending side is already shut down, so the guard sees the end even of the request without
    // a line break. This read then waits until the guard answers or closes, which keeps the
    // requests in order.
    char buf[8];
    (void)::read(fd, buf, sizeof(buf));
    ::close(fd);
  }
  Received unused;
  auto second = claim_instance(socket, {{"/bin/app", "--x"}, "/"}, unused.callback());
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(second->handed_over);
  ASSERT_TRUE(first.wait(1));
  // Exactly one start: a malformed request that got through would have been added before this one.
  ASSERT_EQ(first.starts.size(), 1u);
  EXPECT_EQ(first.starts[0].args, (std::vector<std::string>{"/bin/app", "--x"}));
}

TEST(SingleInstance, RuntimeFolderIsPrivate) {
  TempDir dir;
  fs::path runtime = dir.path / "run";
  fs::create_directories(runtime);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  auto path = default_socket_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, runtime / "com.zentaro.corvane" / "instance.sock");
  struct stat st{};
  ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder left open to others is closed again.
  ::chmod(path->parent_path().c_str(), 0777);
  // The call itself must repair the mode of the existing folder; the path it returns is not needed
  // here.
  ASSERT_TRUE(default_socket_path().ok());
  ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A symbolic link in its place is refused.
  fs::remove_all(path->parent_path());
  // The link leads to an existing folder of the same user, so a check that followed it would find
  // nothing wrong.
  fs::create_directory_symlink(dir.path, path->parent_path());
  EXPECT_FALSE(default_socket_path().ok());
}

// Sets an environment variable for one test, or unsets it, and puts back
// what was there.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object, as a string literal does.
  const char* name_;
  // Empty when the variable was not set, which differs from set to an empty string: the destructor
  // then unsets it.
  std::optional<std::string> old_;
};

// Becomes the instance at the socket, takes one handed-over start, and
// leaves no socket file behind when it ends.
void expect_a_working_guard(const fs::path& socket) {
  Received first;
  {
    auto claim = claim_instance(socket, {{"/bin/app"}, "/"}, first.callback());
    ASSERT_TRUE(claim.ok()) << claim.error();
    ASSERT_NE(claim->server, nullptr);
    Received unused;
    auto second = claim_instance(socket, {{"/bin/app", "--autostart"}, "/"}, unused.callback());
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_TRUE(second->handed_over);
    ASSERT_TRUE(first.wait(1));
    EXPECT_EQ(first.starts[0].args, (std::vector<std::string>{"/bin/app", "--autostart"}));
    // symlink_status looks at the name itself, so a dangling link left behind would be noticed
    // after the block as well.
    EXPECT_TRUE(fs::exists(fs::symlink_status(socket)));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

// Without a runtime folder the guard lives in the user's own cache folder: a
// folder someone planted under the shared temporary folder changes nothing.
TEST(SingleInstance, WithoutARuntimeFolderTheGuardLivesInTheUsersCacheFolder) {
  TempDir dir;
  fs::create_directories(dir.path / "tmp");
  fs::create_directories(dir.path / "planted");
  ::chmod((dir.path / "planted").c_str(), 0777);
  // The link bears the user's number in its name and leads to a folder open to everyone. A guard
  // that used the temporary folder under this name would write into it.
  fs::create_directory_symlink(dir.path / "planted",
                               dir.path / "tmp" / ("com.zentaro.corvane-" + std::to_string(getuid())));
  EnvVar runtime("XDG_RUNTIME_DIR", nullptr);
  EnvVar tmpdir("TMPDIR", (dir.path / "tmp").c_str());
  EnvVar cache("XDG_CACHE_HOME", (dir.path / "cache").c_str());

  auto path = default_socket_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, dir.path / "cache" / "com.zentaro.corvane" / "instance" / "instance.sock");
  struct stat st{};
  // Both levels below the cache folder must be private, since write access to the upper one would
  // allow the lower one to be replaced.
  for (const fs::path& folder : {path->parent_path(), path->parent_path().parent_path()}) {
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  expect_a_working_guard(*path);
  EXPECT_TRUE(fs::is_empty(dir.path / "planted"));
}

// A cache folder deep enough that the socket's path passes the 107 bytes a
// socket name holds still gives a working guard.
TEST(SingleInstance, ASocketPathLongerThanASocketNameStillWorks) {
  TempDir dir;
  // The two names with their separators already take 122 bytes, while each alone stays within the
  // usual limit of 255 for a file name.
  const fs::path cache = dir.path / std::string(60, 'c') / std::string(60, 'd');
  EnvVar runtime("XDG_RUNTIME_DIR", nullptr);
  EnvVar cache_home("XDG_CACHE_HOME", cache.c_str());
  auto path = default_socket_path();
  ASSERT_TRUE(path.ok()) << path.error();
  // Makes sure that the case is a real one: the path must exceed the whole address field, whatever
  // the length of the temporary folder's name.
  ASSERT_GT(path->string().size(), sizeof(sockaddr_un{}.sun_path));
  expect_a_working_guard(*path);
}

}  // namespace
}  // namespace corvane::instance
