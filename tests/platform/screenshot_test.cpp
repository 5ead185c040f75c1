// The real child-process and folder calls, against /bin/sh on the real clock: every wait here is for a
// child that ends by itself or by a signal sent just before, so none depends on timing.
#include "platform/screenshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "input/process_state.h"
#include "platform/dispatch.h"

namespace tolka::platform {
namespace {

std::string contents(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class RealScreenshot : public testing::Test {
 protected:
  RealScreenshot() : tool_(realScreenshot()) {
    resetProcessState();
    folder_ = tool_.temporaryDirectory() + tool_.uuidString();
    EXPECT_EQ(tool_.createDirectory(folder_, 0700), 0);
  }
  ~RealScreenshot() override {
    tool_.removeItem(folder_);
    resetProcessState();
  }

  // Launches /bin/sh -c `script` with the folder as $1 and waits until it has ended.
  ChildStatus run(const std::string& script) {
    Semaphore ended;
    ChildId child = 0;
    EXPECT_EQ(tool_.launch(
                  "/bin/sh", {"-c", script, "sh", folder_}, [&] { ended.signal(); }, child),
              0);
    ended.wait(std::nullopt);
    EXPECT_FALSE(tool_.isRunning(child));
    return tool_.reap(child);
  }

  ScreenshotBackend& tool_;
  std::string folder_;
};

TEST_F(RealScreenshot, ChildGetsNullStreamsNoOtherDescriptorAndDefaultSignals) {
  // What the server itself has: SIGPIPE ignored, a signal blocked, a descriptor open without close-on-exec.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  sigset_t blocked, savedMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &savedMask);
  const int open = ::open("/dev/null", O_RDONLY);

  const ChildStatus status = run(
      // Subshells, so that the redirections happen there and not in the shell under inspection.
      "(ls /proc/$$/fd) > \"$1/fds\"; (readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2) > \"$1/streams\";"
      " (grep -E 'SigBlk|SigIgn' /proc/$$/status) > \"$1/signals\"; exit 3");

  ::close(open);
  pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
  sigaction(SIGPIPE, &saved, nullptr);

  EXPECT_EQ(status, (ChildStatus{ChildStatus::Reason::exit, 3}));
  EXPECT_EQ(contents(folder_ + "/fds"), "0\n1\n2\n");
  EXPECT_EQ(contents(folder_ + "/streams"), "/dev/null\n/dev/null\n/dev/null\n");
  const std::string signals = contents(folder_ + "/signals");
  ASSERT_EQ(signals.size(), 50u) << signals;
  EXPECT_EQ(signals.substr(0, 25), "SigBlk:\t0000000000000000\n");
  // Signals 32 up to SIGRTMIN belong to the C library, which keeps them to itself (no program can use
  // them); every other signal must be at its default.
  std::uint64_t library = 0;
  for (int number = 32; number < SIGRTMIN; ++number) library |= std::uint64_t{1} << (number - 1);
  const std::uint64_t ignored = std::stoull(signals.substr(33, 16), nullptr, 16);
  EXPECT_EQ(ignored & ~library, 0u) << signals;
}

TEST_F(RealScreenshot, TerminationHandlerRunsOnceOnAnotherThread) {
  std::atomic<int> calls{0};
  std::thread::id handlerThread;
  Semaphore ended;
  ChildId child = 0;
  ASSERT_EQ(tool_.launch(
                "/bin/sh", {"-c", "exit 0"},
                [&] {
                  handlerThread = std::this_thread::get_id();
                  ++calls;
                  ended.signal();
                },
                child),
            0);
  ended.wait(std::nullopt);
  EXPECT_EQ(tool_.reap(child), (ChildStatus{ChildStatus::Reason::exit, 0}));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_NE(handlerThread, std::this_thread::get_id());
}

TEST_F(RealScreenshot, TerminateAndKillEndAChildThatWouldRunOn) {
  for (const auto& [signal, name] : {std::pair{SIGTERM, "terminate"}, std::pair{SIGKILL, "kill"}}) {
    Semaphore ended;
    ChildId child = 0;
    ASSERT_EQ(tool_.launch(
                  "/bin/sh", {"-c", "exec sleep 1000"}, [&] { ended.signal(); }, child),
              0);
    EXPECT_TRUE(tool_.isRunning(child)) << name;
    if (signal == SIGTERM) {
      tool_.terminate(child);
    } else {
      tool_.kill(child);
    }
    ended.wait(std::nullopt);
    EXPECT_FALSE(tool_.isRunning(child)) << name;
    // Signals to an ended child go nowhere.
    tool_.terminate(child);
    tool_.kill(child);
    EXPECT_EQ(tool_.reap(child), (ChildStatus{ChildStatus::Reason::uncaughtSignal, signal})) << name;
  }
}

TEST_F(RealScreenshot, MissingProgramFailsToLaunch) {
  ChildId child = 0;
  EXPECT_EQ(tool_.launch(
                folder_ + "/no-such-tool", {}, [] {}, child),
            ENOENT);
}

TEST_F(RealScreenshot, FolderIsCreatedExclusivelyOwnerOnlyAndRemovedWithItsContents) {
  const mode_t savedMask = ::umask(0);
  const std::string inner = folder_ + "/" + tool_.uuidString();
  EXPECT_EQ(tool_.createDirectory(inner, 0700), 0);
  ::umask(savedMask);
  struct stat info {};
  ASSERT_EQ(::stat(inner.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(tool_.createDirectory(inner, 0700), EEXIST);
  EXPECT_EQ(tool_.createDirectory(folder_ + "/missing/inner", 0700), ENOENT);

  std::ofstream(inner + "/1.png") << "x";
  std::filesystem::create_directory(inner + "/sub");
  std::ofstream(inner + "/sub/2.png") << "y";
  EXPECT_EQ(tool_.readFile(inner + "/1.png"), (Bytes{'x'}));
  EXPECT_FALSE(tool_.readFile(inner + "/3.png"));
  EXPECT_EQ(tool_.removeItem(inner), 0);
  EXPECT_FALSE(std::filesystem::exists(inner));
}

TEST_F(RealScreenshot, UuidNamesAreRandomVersionFour) {
  std::set<std::string> names;
  for (int i = 0; i < 100; ++i) {
    const std::string name = tool_.uuidString();
    ASSERT_EQ(name.size(), 36u) << name;
    EXPECT_EQ(name[14], '4') << name;
    EXPECT_NE(std::string("89AB").find(name[19]), std::string::npos) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 100u);
}

}  // namespace
// A test on virtual time that forgot the simulated tool would wait for a real child on a clock that
// does not move with it.
TEST(RealScreenshotUnderVirtualTime, LaunchFailsLoudly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        VirtualTime time;
        ChildId child = 0;
        realScreenshot().launch(
            "/bin/true", {}, [] {}, child);
      },
      "under virtual time");
}

}  // namespace tolka::platform
