#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QTimer>
#include <QtEndian>
#include <future>

#include "platform/gui/events.h"
#include "platform/hand_over.h"
#include "test_support.h"

namespace {

// Lets the server see what arrived until `done` holds (at most a minute).
template <typename Done>
bool PumpUntil(Done done) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    if (done()) return true;
    if (clock.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

// Sends raw bytes from another thread and tells whether the server answered or hung up.
std::future<QByteArray> SendRaw(const QString& path, QByteArray bytes) {
  return std::async(std::launch::async, [path, bytes] {
    QLocalSocket s;
    s.connectToServer(path);
    if (!s.waitForConnected(3000)) return QByteArray("no connection");
    s.write(bytes);
    s.waitForBytesWritten(3000);
    s.waitForReadyRead(3000);
    return s.readAll();
  });
}

struct HandOverChannel : ::testing::Test {
  TempFolder dir;
  QString path;
  int fronts = 0;
  void SetUp() override {
    path = dir.file("app.socket");
    ASSERT_TRUE(StartHandOverServer(path, [this] { ++fronts; }));
  }
  void TearDown() override {
    StopHandOverServer();
    ClearWindowEvents();
  }
};

}  // namespace

TEST_F(HandOverChannel, HandOverWaitsUntilTakenAndAnswered) {
  struct stat st{};
  ASSERT_EQ(::stat(qPrintable(path), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A name that is not UTF-8 travels as lone surrogates; it must arrive unchanged.
  const QString folder = QStringLiteral("/data/caf") + QChar(0xDCE9) + QStringLiteral("/");
  const QString config = QString::fromUtf8("/home/ü/list.tbu");
  auto sent = std::async(std::launch::async, [this, folder, config] { return SendHandOver(path, folder, config); });
  QString gotFolder, gotConfig;
  if (!PumpUntil([&] { return TakeHandOver(&gotFolder, &gotConfig); })) {
    StopHandOverServer();  // lets the sender go
    FAIL() << "the hand-over never arrived";
  }
  EXPECT_EQ(gotFolder, folder);
  EXPECT_EQ(gotConfig, config);
  EXPECT_GE(PendingWindowEvents(), 1);  // the waiting loop was woken
  // Not answered yet: the sender still waits.
  EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  AnswerHandOver();
  ASSERT_TRUE(PumpUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(sent.get(), HandOverAnswered);
}

TEST_F(HandOverChannel, FrontRequestsActAtOnceAndDamagedRecordsAreDropped) {
  auto front = std::async(std::launch::async, [this] { return SendBringToFront(path); });
  ASSERT_TRUE(PumpUntil([&] { return fronts == 1; }));
  EXPECT_TRUE(front.get());
  EXPECT_FALSE(HandOverWaiting());

  auto u32 = [](quint32 v) {
    char le[4];
    qToLittleEndian(v, le);
    return QByteArray(le, 4);
  };
  const QByteArray tooLong = u32(HandOverMaxRecord + 1) + QByteArray(16, 'x');
  const QByteArray oddField = u32(1 + 4 + 3 + 4) + '\x01' + u32(3) + "abc" + u32(0);
  const QByteArray fieldPastEnd = u32(1 + 4 + 4) + '\x01' + u32(400) + u32(0);
  const QByteArray unknownKind = u32(1 + 4 + 4) + '\x07' + u32(0) + u32(0);
  for (const QByteArray& bad : {tooLong, oddField, fieldPastEnd, unknownKind}) {
    auto reply = SendRaw(path, bad);
    ASSERT_TRUE(PumpUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(reply.get(), QByteArray());  // hung up without an answer
    EXPECT_FALSE(HandOverWaiting());
  }
  EXPECT_EQ(fronts, 1);
}

// While refused (a window waits for its user), a hand-over gets its answer at once, one that was
// waiting already included; afterwards hand-overs wait to be taken again.
TEST_F(HandOverChannel, RefusedHandOversAreAnsweredAtOnce) {
  auto send = [this] { return std::async(std::launch::async, [this] { return SendHandOver(path, "/a/", ""); }); };
  auto ready = [](std::future<int>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  auto waitingBefore = send();
  ASSERT_TRUE(PumpUntil([] { return HandOverWaiting(); }));
  RefuseHandOvers(true);
  EXPECT_FALSE(HandOverWaiting());
  auto during = send();
  ASSERT_TRUE(PumpUntil([&] { return ready(waitingBefore) && ready(during); }));
  EXPECT_EQ(waitingBefore.get(), HandOverRefused);
  EXPECT_EQ(during.get(), HandOverRefused);
  EXPECT_FALSE(HandOverWaiting());

  RefuseHandOvers(false);
  auto after = send();
  ASSERT_TRUE(PumpUntil([] { return HandOverWaiting(); }));
  QString folder, config;
  ASSERT_TRUE(TakeHandOver(&folder, &config));
  EXPECT_EQ(folder, "/a/");
  AnswerHandOver();
  ASSERT_TRUE(PumpUntil([&] { return ready(after); }));
  EXPECT_EQ(after.get(), HandOverAnswered);
}

// A hand-over the main loop does not take (a dialog waits for its user in a nested loop, or a task
// runs) is refused within seconds, naming the dialog, instead of waiting for as long as that lasts.
TEST_F(HandOverChannel, AHandOverNotTakenInTimeIsRefusedAsBusyNamingTheDialog) {
  struct Case {
    const char* title;
    const char* text;   // a message box's text; none: a plain dialog
    const char* named;  // what the sender hears
  };
  const Case cases[] = {
      {"Tabulon", "Deleted files do not go to the Recycle Bin.\nStart anyway?", "Deleted files do not go to the Recycle Bin."},
      // A long first line (two sentences of a question) is named whole.
      {"Tabulon",
       "Tabulon writes one text file for each listed file, named like the file with the extension \".txt\" and holding "
       "one line per column: title and value. You now choose the folder for them; the subfolders of the listed folder "
       "are created again there.\r\n\r\nDo you want to go on?",
       "Tabulon writes one text file for each listed file, named like the file with the extension \".txt\" and holding "
       "one line per column: title and value. You now choose the folder for them; the subfolders of the listed folder "
       "are created again there."},
      {"Page layout", nullptr, "Page layout"},
      {nullptr, nullptr, ""},  // no dialog: the program is busy with a task
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title ? c.title : "no dialog");
    QString dialog = QStringLiteral("(not set)");
    QElapsedTimer clock;
    clock.start();
    auto sent = std::async(std::launch::async, [this, &dialog] { return SendHandOver(path, "/a/", "", &dialog); });
    auto ready = [&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    if (c.title) {
      std::unique_ptr<QDialog> window;
      if (c.text) {
        auto* box = new QMessageBox();
        box->setText(QString::fromUtf8(c.text));
        window.reset(box);
      } else {
        window = std::make_unique<QDialog>();
      }
      window->setWindowTitle(QString::fromUtf8(c.title));
      // The dialog waits a minute for its user, unless the answer came first.
      bool lasted = false;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
        lasted = !ready() && clock.elapsed() > 60000;
        if (ready() || lasted) window->done(0);
      });
      poll.start(20);
      window->exec();  // the nested loop, as a message box of the program runs it
      EXPECT_FALSE(lasted) << "the sender waited for as long as the dialog";
    } else {
      ASSERT_TRUE(PumpUntil(ready));
    }
    ASSERT_TRUE(ready());
    EXPECT_EQ(sent.get(), HandOverBusy);
    EXPECT_EQ(dialog, QString::fromUtf8(c.named));
    EXPECT_GE(clock.elapsed(), HandOverTakeLimitMs - 100) << "the main loop had its time to take it";
    EXPECT_FALSE(HandOverWaiting()) << "a refused hand-over is not taken later";
    ClearWindowEvents();
  }
}

// Taken in time, the sender keeps waiting for as long as the program handles it (a listing),
// beyond the limit for the first answer.
TEST_F(HandOverChannel, ATakenHandOverIsWaitedForUntilHandled) {
  auto sent = std::async(std::launch::async, [this] { return SendHandOver(path, "/a/", ""); });
  QString folder, config;
  ASSERT_TRUE(PumpUntil([&] { return TakeHandOver(&folder, &config); }));
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < HandOverAnswerLimitMs + 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(sent.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  AnswerHandOver();
  ASSERT_TRUE(PumpUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(sent.get(), HandOverAnswered);
}

// A program that accepts the connection and never answers (its loop handles no events): the
// second start gives up after its limit.
TEST(HandOverSender, ASilentProgramIsNoAnswer) {
  TempFolder dir;
  QLocalServer silent;
  ASSERT_TRUE(silent.listen(dir.file("silent.socket")));
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(SendHandOver(dir.file("silent.socket"), "/a/", ""), HandOverNoAnswer);
  EXPECT_GE(clock.elapsed(), HandOverAnswerLimitMs - 100);
  // Its limit, not some later end: a margin no busy machine uses up.
  EXPECT_LT(clock.elapsed(), HandOverAnswerLimitMs + 60000);
}

TEST(HandOverSender, NothingListeningIsNoInstance) {
  TempFolder dir;
  EXPECT_EQ(SendHandOver(dir.file("none.socket"), "/a/", ""), HandOverNoInstance);
  EXPECT_FALSE(SendBringToFront(dir.file("none.socket")));
}
