// The start of our own office, with a stand-in for its program: the wait goes on while the
// office's processes use processor time (a slow start on a busy machine), ends after a spell
// without any or after the whole limit, and at once when the office ends; the office's process
// group never outlives a failed start, nor does the socket of its pipe, which a killed office
// leaves in /tmp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include "../engine/engine_test_support.h"
#include "platform/com/office_bridge.h"
#include "platform/process.h"

using namespace enginetest;

namespace {
constexpr int IdleMs = 2000, TotalMs = 5000;

// Our own office, whose program is a stand-in, with short limits for its start.
struct OfficeStart : EngineTest {
  TempFolder bin;
  void SetUp() override {
    EngineTest::SetUp();
    const QString module = QFileInfo(QStringLiteral(TABULON_BINARY)).absolutePath() + QStringLiteral("/tabulon-uno.so");
    if (!QFileInfo::exists(module)) GTEST_SKIP() << "built without the LibreOffice SDK";
    if (FindTool(QStringLiteral("soffice")).isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
    SetOfficeModulePath(module);
    UseOffice(OfficeKind::OwnOffice);
    SetOfficeStartLimits(IdleMs, TotalMs);
  }
  void TearDown() override {
    SetOwnOfficeProgram({});
    SetOfficeStartLimits(0, 0);
    UseOffice(OfficeKind::UsersOffice);
    EngineTest::TearDown();
  }
  // The stand-in for the office's program: a shell script.
  void StandIn(const QByteArray& script) {
    const QString program = bin.file("soffice.bin");
    WriteFile(program, "#!/bin/sh\n" + script + "\n");
    ::chmod(NativePath(program).c_str(), 0755);
    SetOwnOfficeProgram(program);
  }
};
}  // namespace

TEST_F(OfficeStart, TheWaitGoesOnWhileTheOfficeWorksAndNoLonger) {
  const QString pidFile = bin.file("pid");
  const struct {
    const char* name;
    QByteArray script;
    QString failure;  // names what ended the wait: the idle ceiling, the whole one, the office's end
    int atLeastMs;
  } cases[] = {
      {"waits for good", "exec sleep 600", "the office did not answer and used no processor time for 2 seconds", IdleMs},
      {"works for good, in a process it started", "sh -c 'while :; do :; done' & wait",
       "the office did not answer within 5 seconds", TotalMs},
      {"ends", "exit 3", "the office ended at its start (exit code 3)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn("echo $$ > '" + pidFile.toUtf8() + "'\n" + c.script);
    QFile::remove(pidFile);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(NewOfficeServiceManager(), nullptr);
    const qint64 elapsed = took.elapsed();
    EXPECT_EQ(OfficeFailure(), c.failure);
    EXPECT_GE(elapsed, c.atLeastMs);
    EndOfficeSession();
    const pid_t group = pid_t(ReadFile(pidFile).trimmed().toLong());
    ASSERT_GT(group, 1);
    // Killed at once; the processes it started go as soon as they are reaped.
    QElapsedTimer gone;
    gone.start();
    while (::kill(-group, 0) == 0 && gone.elapsed() < 60000) QThread::msleep(20);
    EXPECT_NE(::kill(-group, 0), 0) << "nothing of the office is left";
  }
}

// The office makes its pipe's socket in /tmp and is ended before it answers (killed, as a hung
// office is): the socket goes with the session.
TEST_F(OfficeStart, TheSocketOfAKilledOfficesPipeGoesWithIt) {
  // Ended once it waits: its start may take long on a busy machine.
  SetOfficeStartLimits(IdleMs, 60000);
  StandIn("pipe=$(printf '%s\\n' \"$@\" | sed -n 's/^--accept=pipe,name=\\([^;]*\\);.*/\\1/p')\n"
          "perl -MSocket -e 'socket(my $s, PF_UNIX, SOCK_STREAM, 0); bind($s, pack_sockaddr_un($ARGV[0]))' "
          "\"/tmp/OSL_PIPE_$(id -u)_$pipe\"\n"
          "touch '" + bin.file("piped").toUtf8() + "'\n"
          "exec sleep 600");
  EXPECT_EQ(NewOfficeServiceManager(), nullptr);
  EXPECT_TRUE(QFileInfo::exists(bin.file("piped"))) << "the stand-in made its socket";
  EndOfficeSession();
  EXPECT_EQ(QDir(QStringLiteral("/tmp"))
                .entryList({QStringLiteral("OSL_PIPE_%1_tabulon-%1-%2-*").arg(::geteuid()).arg(::getpid())}, QDir::System),
            QStringList{});
}

// Another user listens on our own office's pipe: it is never connected to; the start ends at
// once, saying whose socket it is. The name holds random bytes, so it cannot be planted ahead:
// the stand-in plants it as soon as it is started, under a name of its own that it then renames.
// (The user's office, whose hashed name anyone can plant ahead, takes another name then: see
// UsersOffice.AHashedPipeNameAnotherUserHoldsGivesWayToARandomOne.)
TEST_F(OfficeStart, APipeAnotherUserHoldsIsNeverConnectedTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a socket as another user";
  auto refusal = [](const QString& socket) {
    return "the office's pipe " + socket + " belongs to the user nobody (uid 65534); Tabulon connects only to a pipe of "
           "its own user";
  };
  {
    SCOPED_TRACE("our own office");
    const QString connected = bin.file("connected");
    StandIn("pipe=$(printf '%s\\n' \"$@\" | sed -n 's/^--accept=pipe,name=\\([^;]*\\);.*/\\1/p')\n"
            "printf '%s' \"$pipe\" > '" + bin.file("pipe").toUtf8() + "'\n"
            "socket=\"/tmp/OSL_PIPE_$(id -u)_$pipe\"\n"
            "perl -MSocket -e 'socket(my $s, PF_UNIX, SOCK_STREAM, 0) or die; bind($s, pack_sockaddr_un(\"$ARGV[0].new\")) "
            "or die; listen($s, 5); chown(65534, 65534, \"$ARGV[0].new\"); rename(\"$ARGV[0].new\", $ARGV[0]); "
            "accept(my $c, $s) and open(my $f, \">\", $ARGV[1])' \"$socket\" '" + connected.toUtf8() + "' &\n"
            "exec sleep 600");
    EXPECT_EQ(NewOfficeServiceManager(), nullptr);
    const QString pipe = QString::fromUtf8(ReadFile(bin.file("pipe")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^tabulon-%1-%2-\\d+-[0-9a-f]{16}$").arg(::geteuid()).arg(::getpid()))
                    .match(pipe)
                    .hasMatch())
        << pipe.toStdString();
    const QString socket = "/tmp/OSL_PIPE_" + QString::number(::geteuid()) + "_" + pipe;
    EXPECT_EQ(OfficeFailure(), refusal(socket));
    EndOfficeSession();
    EXPECT_FALSE(QFileInfo::exists(connected)) << "nothing connected";
    struct stat st {};
    EXPECT_EQ(::lstat(NativePath(socket).c_str(), &st), 0) << "another user's socket stays";
    ::unlink(NativePath(socket).c_str());
  }
}

// The user's office: a start whose processes are all gone without an answer (a new profile's
// office starts itself again, and on a busy machine that second start may end at once) is
// started again, twice at most; the last start waits out the idle limit.
TEST_F(OfficeStart, AUsersOfficeThatEndsWithoutAnsweringIsStartedAgain) {
  UseOffice(OfficeKind::UsersOffice);
  const QString starts = bin.file("starts");
  const QString program = bin.file("soffice");
  WriteFile(program, "#!/bin/sh\necho started >> '" + starts.toUtf8() + "'\nexit 0\n");
  ::chmod(NativePath(program).c_str(), 0755);
  // A configuration folder of its own names a pipe no office of the user's answers on.
  const QByteArray path = qgetenv("PATH"), config = qgetenv("XDG_CONFIG_HOME");
  qputenv("PATH", NativePath(NoSlash(bin.path())).c_str() + QByteArray(":") + path);
  qputenv("XDG_CONFIG_HOME", NativePath(bin.file("config")).c_str());
  ForgetFoundTools();
  EXPECT_EQ(NewOfficeServiceManager(), nullptr);
  qputenv("PATH", path);
  ForgetFoundTools();
  if (config.isNull()) qunsetenv("XDG_CONFIG_HOME");
  else qputenv("XDG_CONFIG_HOME", config);
  EXPECT_EQ(ReadFile(starts).count("started"), 3);
  EXPECT_EQ(OfficeFailure(), "the office did not answer and used no processor time for 2 seconds");
  EndOfficeSession();
}
