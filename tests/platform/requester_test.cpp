#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <vector>

#include "common/paths.h"
#include "common/user_folders.h"
#include "platform/gui/requester.h"
#include "platform/termination.h"
#include "test_support.h"

TEST(Requester, DefaultAnswers) {
  EXPECT_EQ(DefaultAnswer(ReqOk | ReqIconError), AnswerOk);
  EXPECT_EQ(DefaultAnswer(ReqYesNo), AnswerYes);
  EXPECT_EQ(DefaultAnswer(ReqYesNo | ReqIconWarning | ReqDefaultSecond), AnswerNo);
  EXPECT_EQ(DefaultAnswer(ReqOkCancel | ReqDefaultSecond), AnswerCancel);
  EXPECT_EQ(DefaultAnswer(ReqYesNoCancel), AnswerYes);
}

TEST(Requester, OffscreenRunsNeverBlockAndTestsCanAnswer) {
  RequesterLog().clear();
  // Offscreen: the default button answers at once.
  EXPECT_EQ(MessageRequester("Stop", "Stop the listing?", ReqYesNo | ReqDefaultSecond), AnswerNo);
  ScriptRequesterAnswer(AnswerYes);
  ScriptRequesterAnswer(AnswerNo);
  EXPECT_EQ(MessageRequester("Stop", "again?", ReqYesNo | ReqDefaultSecond), AnswerYes);
  EXPECT_EQ(MessageRequester("Stop", "and again?", ReqYesNo), AnswerNo);
  EXPECT_EQ(MessageRequester("Note", "done"), AnswerOk);
  ASSERT_EQ(RequesterLog().size(), 4);
  EXPECT_EQ(RequesterLog()[1], "Stop\nagain?");
}

// Once the program is asked to end, a requester shown on the screen would wait for a user who may
// be gone (a logout): messages and questions answer as Escape would, file requesters give nothing.
TEST(Requester, AfterARequestToEndNothingWaits) {
  SetDialogsShownOffscreen(true);
  ConnectTerminationToWindow(0);
  ::kill(::getpid(), SIGTERM);
  ASSERT_TRUE(TerminationRequested());
  // Whatever is still shown after a while is closed and counted, so that a failure ends.
  int waited = 0;
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&waited] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
      ++waited;
    }
  });
  guard.start(3000);
  EXPECT_EQ(MessageRequester("Stop", "Stop the run?", ReqYesNo), AnswerNo);
  EXPECT_EQ(MessageRequester("Save", "Save first?", ReqYesNoCancel), AnswerCancel);
  EXPECT_EQ(MessageRequester("Go on", "Go on?", ReqOkCancel), AnswerCancel);
  EXPECT_EQ(MessageRequester("Note", "The list was cleared."), AnswerOk);
  EXPECT_EQ(SaveFileRequester("Save", "/tmp/list.txt", "Text|*.txt", 0), "");
  EXPECT_EQ(PathRequester("Folder", "/tmp"), "");
  EXPECT_EQ(waited, 0) << "a requester waited";
  SetDialogsShownOffscreen(false);
}

namespace {
// Drives the file dialog the requester shows, step by step from the event loop, each step once
// the dialog is up (and again while a step asks to wait).
class DialogDriver : public QObject {
 public:
  explicit DialogDriver(std::vector<std::function<bool(QFileDialog&)>> steps) : steps_(std::move(steps)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || next_ >= steps_.size()) return;
      if (steps_[next_](*dialog)) ++next_;
    });
    timer_.start(50);
  }
  bool done() const { return next_ == steps_.size(); }

 private:
  std::vector<std::function<bool(QFileDialog&)>> steps_;
  size_t next_ = 0;
  QTimer timer_;
};

void Type(QFileDialog& dialog, const QString& text) {
  auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  // Typed as a user types, into the field that has the focus.
  QApplication::setActiveWindow(&dialog);
  name->setFocus();
  name->clear();
  QTest::keyClicks(name, text);
}
}  // namespace

// Where the start gave the libraries a stand-in of the run for HOME, the file dialogs still show
// and take the user's own home: the sidebar's home, a "~" typed in a name. A file to save or a
// folder to write into that lies in a stand-in is refused with a message, and the dialog stays open
// for another choice; a folder only to be listed is taken from there as from anywhere.
TEST(Requester, TheFileDialogsShowAndTakeTheUsersOwnHome) {
  TempFolder users, run;
  const QString standIn = run.file(QStringLiteral("tabulon-standin-%1-abcdef/").arg(::getpid()));
  QDir().mkpath(standIn + "home");
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", NoSlash(users.path()).toUtf8());
  ReplaceUsersFolder("HOME", standIn + "home");
  ASSERT_EQ(QDir::homePath(), standIn + "home");
  ASSERT_EQ(HomeFolder(), users.path());
  SetDialogsShownOffscreen(true);
  RequesterLog().clear();

  QList<QUrl> sidebar;
  const QString refused = standIn + "home/list.csv";
  {
    DialogDriver driver({[&](QFileDialog& d) {
                           sidebar = d.sidebarUrls();
                           Type(d, refused);
                           ScriptRequesterAnswer(AnswerOk);
                           static_cast<QDialog&>(d).accept();
                           return true;
                         },
                         [&](QFileDialog& d) {
                           EXPECT_TRUE(d.isVisible()) << "the dialog stays for another choice";
                           Type(d, "~/list.csv");
                           static_cast<QDialog&>(d).accept();
                           return true;
                         }});
    EXPECT_EQ(SaveFileRequester("Save", users.file("old.csv"), "CSV|*.csv", 0), users.file("list.csv"));
    EXPECT_TRUE(driver.done());
  }
  EXPECT_TRUE(sidebar.contains(QUrl::fromLocalFile(NoSlash(users.path()))));
  EXPECT_FALSE(sidebar.contains(QUrl::fromLocalFile(standIn + "home")));
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_TRUE(RequesterLog()[0].startsWith("Save\n" + refused + "\r\n\r\n" + NoSlash(standIn) + ": a private folder"))
      << RequesterLog()[0].toStdString();

  // A folder to write into, and one to list.
  for (const bool target : {true, false}) {
    SCOPED_TRACE(target ? "a target folder" : "a folder to list");
    RequesterLog().clear();
    DialogDriver driver({[&](QFileDialog& d) {
                           Type(d, standIn + "home");
                           ScriptRequesterAnswer(AnswerOk);
                           static_cast<QDialog&>(d).accept();
                           return true;
                         },
                         [&](QFileDialog& d) {
                           Type(d, "~");
                           static_cast<QDialog&>(d).accept();
                           return true;
                         }});
    EXPECT_EQ(PathRequester("Folder", users.path(), target), target ? users.path() : standIn + "home/");
    EXPECT_EQ(RequesterLog().size(), target ? 1 : 0);
    // The second step is left over where the first one was taken.
    EXPECT_EQ(driver.done(), target);
    if (QWidget* left = QApplication::activeModalWidget()) left->close();
  }
  SetDialogsShownOffscreen(false);
  qputenv("HOME", home);
}
