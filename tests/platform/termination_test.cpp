// A signal that ends a run before its window is up takes the run's files and folders along.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/paths.h"
#include "platform/handler_paths.h"
#include "platform/termination.h"
#include "test_support.h"

namespace {
// ThreadSanitizer lets a child forked from a process with threads call the C library unwatched
// until its exec, and holds a signal that arrives there until its next watched call, which never
// comes: the child's raise ends nothing, and it exits instead.
bool SignalsHeldInForkedChildren() {
#if defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

// The end of a forked run that sent the process id of a child of its own through `ready`, and
// whether that child outlived the run; the child is killed either way.
struct RunEnd {
  int status = 0;
  bool childLeft = false;
};
RunEnd AwaitRunAndItsChild(pid_t run, int ready[2]) {
  RunEnd end;
  // Only the run's side stays open: a run that skips without a child leaves nothing to read.
  ::close(ready[1]);
  pid_t started = 0;
  const bool read = ::read(ready[0], &started, sizeof started) == ssize_t(sizeof started);
  EXPECT_EQ(::waitpid(run, &end.status, 0), run);
  if (read) {
    end.childLeft = ::kill(started, 0) == 0;
    ::kill(started, SIGKILL);
  }
  ::close(ready[0]);
  return end;
}
}  // namespace

// A folder deeper and with more names than the handler reads at once, a link to a folder outside
// it (not followed) and a file of its own: all gone once the signal ended the child; a folder
// forgotten again stays, as does what the link points to.
TEST(Termination, ASignalRemovesTheRecordedFilesAndFolderTrees) {
  if (SignalsHeldInForkedChildren()) GTEST_SKIP() << "the thread checker holds the child's signal";
  TempFolder dir;
  const QString tree = dir.file("Run-1-abc");
  QString deep = tree;
  for (int level = 0; level < 5; ++level) {
    deep += QStringLiteral("/level-%1").arg(level);
    QDir().mkpath(deep);
    for (int i = 0; i < 60; ++i) WriteFile(deep + QStringLiteral("/file-%1-").arg(i) + QString(60, u'x'), "x");
  }
  const QString outside = dir.file("outside/");
  QDir().mkpath(outside);
  WriteFile(outside + "kept.txt", "x");
  ASSERT_TRUE(QFile::link(NoSlash(outside), tree + "/link"));
  const QString database = dir.file("TempList-1-abc.data");
  WriteFile(database, "x");
  const QString kept = dir.file("PdfRun-1-abc");
  QDir().mkpath(kept);
  WriteFile(kept + "/page.png", "x");

  ASSERT_TRUE(QFileInfo::exists(outside + "kept.txt") && QFileInfo::exists(kept + "/page.png"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A test before this one in the same process turned the signals into window events.
    if (TerminationRequested()) ::_exit(77);
    RemoveTreeAtTermination(NativePath(tree));
    RemoveAtTermination(NativePath(database));
    RemoveTreeAtTermination(NativePath(NoSlash(kept)));
    ForgetAtTermination(NativePath(NoSlash(kept)));  // the run removed it itself (or will)
    ::raise(SIGTERM);
    ::_exit(0);  // not reached: the signal ends the child
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "signals already go to a window here";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM) << "the signal's own end";
  EXPECT_FALSE(QFileInfo::exists(tree));
  EXPECT_FALSE(QFileInfo::exists(database));
  EXPECT_TRUE(QFileInfo::exists(outside + "kept.txt")) << "the link was followed";
  EXPECT_TRUE(QFileInfo::exists(kept + "/page.png"));
}

// A process killed in the middle of a call still finishes it (an office still starting binds its
// pipe's socket then), so the handler removes nothing before the ended groups are gone: here a
// process whose end takes a while (it lets go of much memory) is gone, reaped, by the time the
// run is.
TEST(Termination, TheEndedGroupsAreGoneBeforeTheRunIs) {
  if (SignalsHeldInForkedChildren()) GTEST_SKIP() << "the thread checker holds the child's signal";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (TerminationRequested()) ::_exit(77);
    const pid_t slow = ::fork();
    if (slow == 0) {
      ::setpgid(0, 0);
      const size_t size = size_t(256) << 20;
      auto* memory = static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
      if (memory == MAP_FAILED) ::_exit(1);
      for (size_t at = 0; at < size; at += 4096) memory[at] = 1;
      // Once for the run, once for the test.
      const pid_t self[2] = {::getpid(), ::getpid()};
      if (::write(ready[1], self, sizeof self) != sizeof self) ::_exit(1);
      for (;;) ::pause();
    }
    ::setpgid(slow, slow);
    pid_t started = 0;
    if (::read(ready[0], &started, sizeof started) != sizeof started) ::_exit(1);
    EndGroupAtTermination(slow);
    RemoveAtTermination("/nonexistent/only-to-install-the-handler");
    ::raise(SIGTERM);
    ::_exit(0);
  }
  const RunEnd end = AwaitRunAndItsChild(child, ready);
  if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == 77) GTEST_SKIP() << "signals already go to a window here";
  ASSERT_TRUE(WIFSIGNALED(end.status));
  EXPECT_EQ(WTERMSIG(end.status), SIGTERM);
  EXPECT_FALSE(end.childLeft) << "the ended group was waited for";
}

// A thread that was starting a child when the end began: the end waits until the child's group
// is registered, then ends it before the folder it writes into goes. Here the registration comes
// well after the signal, and the child writes into the folder until it is ended.
TEST(Termination, AChildStartedAsTheEndBeginsIsEndedBeforeItsFolderGoes) {
  if (SignalsHeldInForkedChildren()) GTEST_SKIP() << "the thread checker holds the child's signal";
  TempFolder dir;
  const QString tree = dir.file("OfficeTemp-1-abc");
  QDir().mkpath(tree);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (TerminationRequested()) ::_exit(77);
    RemoveTreeAtTermination(NativePath(tree));
    std::atomic<bool> started{false};
    std::thread starter([&] {
      sigset_t saved;
      ChildStartBegins(&saved);
      const pid_t writer = ::fork();
      if (writer == 0) {
        ::setpgid(0, 0);
        const pid_t self[2] = {::getpid(), ::getpid()};
        if (::write(ready[1], self, sizeof self) != sizeof self) ::_exit(1);
        for (int i = 0;; ++i) {
          const std::string name = NativePath(tree) + "/file-" + std::to_string(i);
          const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
          if (fd >= 0) ::close(fd);
          ::usleep(5000);
        }
      }
      ::setpgid(writer, writer);
      pid_t seen = 0;
      if (::read(ready[0], &seen, sizeof seen) != sizeof seen) ::_exit(1);
      started.store(true);
      while (!TerminationUnderway()) ::usleep(1000);
      ::usleep(300 * 1000);
      EndGroupAtTermination(writer);
      ChildStartEnds(saved);
      for (;;) ::pause();
    });
    while (!started.load()) ::usleep(1000);
    ::raise(SIGTERM);
    ::_exit(0);  // not reached: the signal ends the child
  }
  const RunEnd end = AwaitRunAndItsChild(child, ready);
  if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == 77) GTEST_SKIP() << "signals already go to a window here";
  ASSERT_TRUE(WIFSIGNALED(end.status));
  EXPECT_EQ(WTERMSIG(end.status), SIGTERM);
  EXPECT_FALSE(end.childLeft) << "the child started as the end began was left running";
  EXPECT_FALSE(QFileInfo::exists(tree));
}

// Threads forget paths and record others in the places they free (under their lock, as the
// termination's records do) while the handler's read looks at the same places. Each thread's
// paths are one character repeated to its own length, so a path read half before and half after
// a write mixes characters or has a length of neither.
TEST(Termination, TheHandlerNeverReadsAPathHalfWritten) {
  static HandlerPaths places;
  std::mutex lock;
  constexpr int Writers = 4, PathsEach = 8;
  const auto length = [](int writer) { return 300 + 900 * writer; };
  const auto pathOf = [&](int writer, int n) {
    return "/" + std::string(size_t(length(writer)), char('a' + writer)) + "/" + char('0' + n);
  };
  std::atomic<bool> stop{false};
  std::atomic<int> recording{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < Writers; ++w)
    writers.emplace_back([&, w] {
      bool counted = false;
      while (!stop.load()) {
        for (int n = 0; n < PathsEach; ++n) {
          std::lock_guard<std::mutex> hold(lock);
          places.Add(pathOf(w, n), 1);
        }
        if (!counted) recording.fetch_add(1);
        counted = true;
        for (int n = 0; n < PathsEach; ++n) {
          std::lock_guard<std::mutex> hold(lock);
          places.Remove(pathOf(w, n));
        }
      }
    });
  // A busy machine may start the writers late or hold them off for a while: the reading goes on
  // until it has seen enough of their paths, however long that takes, within a bound for a hang.
  while (recording.load() < Writers) std::this_thread::yield();
  int read = 0;
  std::string torn;
  static char path[HandlerPaths::PathSize];
  const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (int pass = 0; (pass < 3000 || read < 500) && torn.empty() && std::chrono::steady_clock::now() < bound; ++pass)
    for (int place = 0; place < HandlerPaths::Places; ++place) {
      if (places.Read(place, path) == HandlerPaths::Free) continue;
      const std::string seen(path);
      const int w = seen.size() > 1 ? seen[1] - 'a' : -1;
      ++read;
      bool whole = w >= 0 && w < Writers && seen.size() == size_t(length(w)) + 3;
      for (int at = 1; whole && at <= length(w); ++at) whole = seen[size_t(at)] == seen[1];
      if (!whole) torn = seen;
    }
  stop.store(true);
  for (auto& t : writers) t.join();
  EXPECT_GE(read, 500);
  EXPECT_TRUE(torn.empty()) << "a path read torn, " << torn.size() << " characters, from " << torn.substr(0, 8)
                            << " to " << torn.substr(torn.size() > 8 ? torn.size() - 8 : 0);
}
