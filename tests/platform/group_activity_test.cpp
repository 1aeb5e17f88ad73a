// The wait for a child that has not answered yet: it goes on while the child's process group
// uses processor time, and ends after an idle spell or the whole limit; real children of each kind.
#include "platform/group_activity.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "platform/process.h"

namespace {
struct Outcome {
  GroupActivityWatch::Verdict verdict;
  qint64 afterMs;
};

Outcome WatchUntilTheEnd(pid_t group, int idleMs, int totalMs) {
  QElapsedTimer clock;
  clock.start();
  GroupActivityWatch watch(group, idleMs, totalMs);
  for (;;) {
    const GroupActivityWatch::Verdict verdict = watch.Check();
    if (verdict != GroupActivityWatch::Working) return {verdict, clock.elapsed()};
    QThread::msleep(50);
  }
}
}  // namespace

TEST(GroupActivity, AWaitEndsOnIdleOrAfterTheWholeLimitNeverWhileTheGroupWorks) {
  constexpr int IdleMs = 1000, TotalMs = 4000;
  // A child that waits for something that never comes uses no processor time.
  ToolProcess waiting;
  ASSERT_TRUE(waiting.Start("sleep", {"60"}));
  const Outcome idle = WatchUntilTheEnd(waiting.Pid(), IdleMs, TotalMs);
  EXPECT_EQ(idle.verdict, GroupActivityWatch::Idle);
  EXPECT_GE(idle.afterMs, IdleMs);
  EXPECT_LT(idle.afterMs, TotalMs);

  // Busy in a process it started (the leader itself only waits): the group works until the
  // whole limit.
  ToolProcess busy;
  ASSERT_TRUE(busy.Start("sh", {"-c", "sh -c 'while :; do :; done' & wait"}));
  const Outcome tooLong = WatchUntilTheEnd(busy.Pid(), IdleMs, TotalMs);
  EXPECT_EQ(tooLong.verdict, GroupActivityWatch::TooLong);
  EXPECT_GE(tooLong.afterMs, TotalMs);
  EXPECT_GT(ProcessGroupTicks(busy.Pid()), 0);

  // A group whose processes are all gone uses nothing.
  ToolProcess ended;
  ASSERT_TRUE(ended.Start("true", {}));
  EXPECT_EQ(ended.Finish(5000), 0);
  EXPECT_EQ(ProcessGroupTicks(ended.Pid()), -1);
  EXPECT_EQ(WatchUntilTheEnd(ended.Pid(), IdleMs, TotalMs).verdict, GroupActivityWatch::Idle);
  EXPECT_EQ(ProcessGroupTicks(1), -1) << "never the whole system";

  // One that ended and is not reaped yet has left too: a parent (init, for a program started
  // apart) may reap it late or never.
  ToolProcess unreaped;
  ASSERT_TRUE(unreaped.Start("true", {}));
  const std::string stat = "/proc/" + std::to_string(unreaped.Pid()) + "/stat";
  bool zombie = false;
  for (int i = 0; i < 200 && !zombie; ++i) {
    QFile file(QString::fromStdString(stat));
    zombie = file.open(QIODevice::ReadOnly) && file.readAll().contains(") Z ");
    if (!zombie) QThread::msleep(25);
  }
  ASSERT_TRUE(zombie) << "the child was reaped before it could be seen";
  EXPECT_EQ(ProcessGroupTicks(unreaped.Pid()), -1);
  EXPECT_EQ(unreaped.Finish(5000), 0);
}
