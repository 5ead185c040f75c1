/*
 * Runs a program as a child process and tracks it until it is collected, with the folder and file
 * calls its output needs. launch() spawns the child, starts a watcher thread and files the child
 * under a new id; the watcher marks the end and runs the termination handler; reap() joins the
 * watcher and collects the status. Callers and watchers share the children's records under one
 * mutex. reap() must not be called from the child's own termination handler, since it would join
 * the thread it runs on.
 */
#include "platform/screenshot.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/uuid.h"

extern char** environ;

namespace tolka::platform {

namespace {

// The real side: posix_spawn, and a watcher thread per child. The watcher is a plain thread, not one the
// clock manages, because it blocks in waitid where the clock cannot see it. It waits with WNOWAIT, so the
// child stays a zombie until reap(): its pid cannot be reused while terminate() or kill() may still
// signal it.
class RealScreenshot final : public ScreenshotBackend {
 public:
  std::string temporaryDirectory() override {
    // Asked through process(), so an installed process backend decides this too. Unset and empty
    // both give "/tmp/", and "/var/x" becomes "/var/x/".
    std::string directory = process().environment("TMPDIR").value_or("");
    if (directory.empty()) directory = "/tmp";
    if (directory.back() != '/') directory += '/';
    return directory;
  }

  std::string uuidString() override { return randomUUID(); }

  int createDirectory(const std::string& path, mode_t mode) override {
    if (::mkdir(path.c_str(), mode) != 0) return errno;
    // The umask may have taken bits away.
    if (::chmod(path.c_str(), mode) != 0) {
      // Saved before rmdir, which may overwrite errno; the folder is removed so that a failure
      // does not leave it behind.
      const int error = errno;
      ::rmdir(path.c_str());
      return error;
    }
    return 0;
  }

  int removeItem(const std::string& path) override {
    std::error_code error;
    // This overload reports a failure through `error` instead of throwing; a path that does not
    // exist counts as success.
    std::filesystem::remove_all(path, error);
    return error.value();
  }

  std::optional<Bytes> readFile(const std::string& path) override {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;
    return bytes;
  }

  int launch(const std::string& path, const std::vector<std::string>& arguments,
             std::function<void()> terminationHandler, ChildId& out) override {
    // A real child runs on real time, which a test on virtual time cannot wait for.
    if (virtualTimeInForce()) {
      static constexpr char kReport[] = "screenshot: a real child launched under virtual time\n";
      [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kReport, sizeof kReport - 1);
      std::abort();
    }
    std::vector<char*> argv;
    // argv[0] is the path itself and a null pointer ends the list, so two arguments make four
    // entries. The pointers borrow from `path` and `arguments`, which outlive the spawn call.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The actions run in the order added: the three standard streams are opened first, then
    // everything from descriptor 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The signal set and the mask count only with these flags. Without them the child would
    // inherit this process's mask and its ignored signals, such as SIGPIPE after
    // ignoreBrokenPipe().
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (error != 0) return error;

    auto child = std::make_shared<Child>();
    child->pid = pid;
    try {
      // The watcher shares ownership of the record, which therefore stays valid when reap() takes
      // it out of the map.
      child->watcher = std::thread([this, child, handler = std::move(terminationHandler)] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        {
          std::lock_guard<std::mutex> guard(mutex_);
          child->ended = true;
        }
        // Runs with the mutex free, so it may call isRunning() or terminate(). A short-lived child
        // can get here before launch() has set `out`, so the handler must not count on the id.
        if (handler) handler();
      });
    } catch (const std::system_error& failure) {
      // Without a watcher nobody would reap it.
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      // A code of 0 would read as a successful launch, so EAGAIN takes its place.
      return failure.code().value() != 0 ? failure.code().value() : EAGAIN;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    out = nextId_++;
    children_.emplace(out, std::move(child));
    return 0;
  }

  bool isRunning(ChildId id) override {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = children_.find(id);
    // An id that is unknown or already reaped counts as not running.
    return found != children_.end() && !found->second->ended;
  }

  void terminate(ChildId id) override { signal(id, SIGTERM); }

  void kill(ChildId id) override { signal(id, SIGKILL); }

  ChildStatus reap(ChildId id) override {
    std::shared_ptr<Child> child;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      auto found = children_.find(id);
      // No real exit gives -1, because WEXITSTATUS lies between 0 and 255.
      if (found == children_.end()) return {ChildStatus::Reason::exit, -1};
      child = std::move(found->second);
      children_.erase(found);
    }
    // Joined without the mutex, which the watcher needs in order to set `ended`; holding it here
    // could deadlock.
    child->watcher.join();
    int status = 0;
    pid_t collected = 0;
    do {
      collected = ::waitpid(child->pid, &status, 0);
    } while (collected < 0 && errno == EINTR);
    if (collected != child->pid) return {ChildStatus::Reason::exit, -1};
    // A child ended by SIGKILL gives uncaughtSignal with 9; one that returned 1 gives exit with 1.
    if (WIFSIGNALED(status)) return {ChildStatus::Reason::uncaughtSignal, WTERMSIG(status)};
    return {ChildStatus::Reason::exit, WEXITSTATUS(status)};
  }

 private:
  struct Child {
    pid_t pid = 0;
    bool ended = false;  // under mutex_
    std::thread watcher;
  };

  void signal(ChildId id, int number) {
    // Under the mutex, so reap() cannot collect the zombie between the check and the signal.
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = children_.find(id);
    if (found != children_.end() && !found->second->ended) ::kill(found->second->pid, number);
  }

  std::mutex mutex_;
  std::map<ChildId, std::shared_ptr<Child>> children_;
  // Starts at 1, so 0 is not handed out as a child's id.
  ChildId nextId_ = 1;
};

ScreenshotBackend* installed = nullptr;

}  // namespace

ScreenshotBackend& realScreenshot() {
  static RealScreenshot* real = new RealScreenshot;  // never destroyed: watchers may outlive static exit
  return *real;
}

ScreenshotBackend& screenshotBackend() { return installed ? *installed : realScreenshot(); }

void installScreenshot(ScreenshotBackend* backend) { installed = backend; }

}  // namespace tolka::platform
